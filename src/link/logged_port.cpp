/*
 * Decorators that forward every call to an inner serial or overlapped device and record bytes and
 * outcomes in the exchange log. The inner call always runs first and its result is returned
 * unchanged. PortLogScope swaps the installed port drivers for logged wrappers around them and
 * reinstates them when destroyed. LoggedRun opens the log and installs it, then the port scope,
 * the timing and operator wrappers. Its destructor undoes these in reverse order.
 */
#include "link/logged_port.h"

#include "app/exchange_log.h"

namespace kor {

namespace {

// Does nothing while no exchange log is installed, so the wrappers also work outside a LoggedRun.
void log_bytes(char direction, const uint8_t* data, size_t count) {
  if (ExchangeLog* l = exchange_log()) l->Bytes(direction, data, count);
}

class LoggedDevice : public SerialDevice {
 public:
  explicit LoggedDevice(std::unique_ptr<SerialDevice> inner) : inner_(std::move(inner)) {}
  // The requested mode is logged even when the inner device refuses it, so the log shows what was
  // asked for.
  bool BuildLine(const char* mode) override {
    const bool ok = inner_->BuildLine(mode);
    log_line(std::string("line ") + mode + (ok ? "" : ": refused"));
    return ok;
  }
  bool SetLine() override { return Step("set line", inner_->SetLine()); }
  bool SetNonBlockingReads() override { return Step("non-blocking reads", inner_->SetNonBlockingReads()); }
  bool Purge() override { return Step("purge", inner_->Purge()); }
  bool DropInput() override { return Step("drop input", inner_->DropInput()); }
  // A run of empty reads ends when bytes arrive here, or at any ReadExact or Write, which all
  // clear emptyLogged_.
  long Read(uint8_t* buf, unsigned count) override {
    const long n = inner_->Read(buf, count);
    if (n > 0) {
      log_bytes('<', buf, size_t(n));
      emptyLogged_ = false;
    } else if (n < 0) {
      log_line("< read failed");
    } else if (!emptyLogged_) {
      log_line("< 0 (nothing has arrived)");  // once per run of empty reads
      emptyLogged_ = true;
    }
    return n;
  }
  // A shortfall is logged with a negative count shown as 0. For example, count 4, n 2 and waitUs
  // 150000 give "< 2 of 4 within 150 ms"; the milliseconds are truncated, so 1500 us shows as 1
  // ms.
  long ReadExact(uint8_t* buf, unsigned count, uint64_t waitUs) override {
    const long n = inner_->ReadExact(buf, count, waitUs);
    if (n > 0) log_bytes('<', buf, size_t(n));
    if (n != long(count)) log_line("< " + std::to_string(n < 0 ? 0 : n) + " of " + std::to_string(count) +
                                   " within " + std::to_string(waitUs / 1000) + " ms");
    emptyLogged_ = false;
    return n;
  }
  bool RequestLowLatency() override { return Step("low latency", inner_->RequestLowLatency()); }
  // All count bytes are logged as sent even when the inner write fails or is short, so the log
  // holds the frame that was attempted.
  long Write(const uint8_t* buf, unsigned count) override {
    const long n = inner_->Write(buf, count);
    log_bytes('>', buf, count);
    if (n != long(count)) log_line("> write failed (" + std::to_string(n) + ")");
    emptyLogged_ = false;
    return n;
  }
  bool Drain() override { return Step("drain", inner_->Drain()); }
  void Close() override {
    log_line("close");
    inner_->Close();
  }
  std::string FailureText() const override { return inner_->FailureText(); }
  const NetPortFacts* NetFacts() const override { return inner_->NetFacts(); }

 private:
  // Logs only failures; successful steps leave no line.
  bool Step(const char* what, bool ok) {
    if (!ok) log_line(std::string(what) + ": failed");
    return ok;
  }
  std::unique_ptr<SerialDevice> inner_;
  bool emptyLogged_ = false;
};

// Same pattern for the overlapped channel; Queued is passed through without logging because it
// moves no data.
class LoggedOverlapped : public OverlappedDevice {
 public:
  explicit LoggedOverlapped(std::unique_ptr<OverlappedDevice> inner) : inner_(std::move(inner)) {}
  bool Configure(int speed) override {
    const bool ok = inner_->Configure(speed);
    log_line("line " + std::to_string(speed) + (ok ? "" : ": refused"));
    return ok;
  }
  // The byte is logged whether or not the write succeeded.
  bool WriteByte(uint8_t b, unsigned limitMs) override {
    const bool ok = inner_->WriteByte(b, limitMs);
    log_bytes('>', &b, 1);
    if (!ok) log_line("> write failed");
    return ok;
  }
  long Queued() override { return inner_->Queued(); }
  long Read(uint8_t* buf, unsigned count, unsigned limitMs) override {
    const long n = inner_->Read(buf, count, limitMs);
    if (n > 0) log_bytes('<', buf, size_t(n));
    else if (n < 0) log_line("< read failed");
    return n;
  }
  void Close() override {
    log_line("close");
    inner_->Close();
  }

 private:
  std::unique_ptr<OverlappedDevice> inner_;
};

}  // namespace

// The attempt is logged either way. On failure, null goes back and the caller reads the cause
// through LastFailure, which forwards to the inner driver.
std::unique_ptr<SerialDevice> LoggedPortDriver::Open(const std::string& path) {
  std::unique_ptr<SerialDevice> dev = inner_.Open(path);
  log_line("open " + path + (dev ? "" : ": failed"));
  if (!dev) return nullptr;
  return std::make_unique<LoggedDevice>(std::move(dev));
}

std::unique_ptr<OverlappedDevice> LoggedOverlappedDriver::Open(const std::string& path) {
  std::unique_ptr<OverlappedDevice> dev = inner_.Open(path);
  log_line("open " + path + " (correction channel)" + (dev ? "" : ": failed"));
  if (!dev) return nullptr;
  return std::make_unique<LoggedOverlapped>(std::move(dev));
}

// port_ and overlapped_ capture the drivers installed now and are declared before the logged
// wrappers, so the wrappers are built around them before the logged ones replace them.
PortLogScope::PortLogScope()
    : port_(port_driver()), overlapped_(overlapped_driver()), loggedPort_(port_), loggedOverlapped_(overlapped_) {
  set_port_driver(&loggedPort_);
  set_overlapped_driver(&loggedOverlapped_);
}

PortLogScope::~PortLogScope() {
  set_port_driver(&port_);
  set_overlapped_driver(&overlapped_);
}

// If Start never succeeded, nothing was replaced and nothing is restored. Otherwise, the operator
// and timing saved in Start are put back, the port scope reinstates the drivers, and only then is
// the log uninstalled.
LoggedRun::~LoggedRun() {
  if (!log_) return;
  set_operator(previousOperator_);
  set_timing(previousTiming_);
  ports_.reset();
  set_exchange_log(nullptr);
}

// Everything Start installs depends on the log opening; when it fails, nothing is installed. The
// destructor then sees a null log_ and skips restoring.
bool LoggedRun::Start(const std::string& path, const std::string& what, const std::string& port, int speed) {
  log_ = std::make_unique<ExchangeLog>();
  if (!log_->Open(path)) {
    log_.reset();
    return false;
  }
  set_exchange_log(log_.get());
  // The start line is written before the ports are wrapped, so it comes ahead of any open line.
  log_->Line(log_start_text(what, port, speed));
  ports_ = std::make_unique<PortLogScope>();
  // The current timing and operator are saved before being replaced so the destructor can
  // reinstall them.
  previousTiming_ = &timing();
  timedWaits_ = std::make_unique<LoggedTiming>(*previousTiming_);
  set_timing(timedWaits_.get());
  previousOperator_ = &op();
  shown_ = std::make_unique<LoggedOperator>(*previousOperator_);
  set_operator(shown_.get());
  return true;
}

// Writes only the closing line; restoring happens in the destructor.
void LoggedRun::End(int status) {
  if (log_) log_->Line("end: exit status " + std::to_string(status));
}

}  // namespace kor
