#include "link/net_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <set>
#include <thread>
#include <vector>

#include "app/exchange_log.h"
#include "app/operator.h"
#include "link/net_socket.h"
#include "link/port_url.h"
#include "link/telnet.h"

namespace kor {

namespace {

using Clock = std::chrono::steady_clock;
namespace tn = telnet;

// How long the server may take over what it must answer: the options at
// connect, the speed, a purge. It answers in one round trip; these bounds
// are for one that does not answer at all.
constexpr unsigned kNegotiationMs = 1000;
constexpr unsigned kSpeedAckMs = 2000;
constexpr unsigned kPurgeAckMs = 250;
// A server that never acknowledges a purge: the line counts as clean once it
// has been quiet this long (and at most the limit is spent on it).
constexpr unsigned kQuietMs = 20;
constexpr unsigned kQuietLimitMs = 1000;
// A raw server that takes one client closes a second one at once.
constexpr unsigned kRawSettleMs = 100;
constexpr unsigned kBusyRetryMs = 1500;
// What an FT232R holds to send: a drain returns that much before the line is done.
constexpr unsigned kServerBufferBytes = 256;
constexpr unsigned kBusyRetryStepMs = 50;

uint64_t us_since(Clock::time_point t) {
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count());
}

std::string connect_text(const PortUrl& u, ConnectFailure why) {
  const std::string head = "Не удалось подключиться к " + u.where();
  switch (why) {
    case ConnectFailure::NoSuchHost: return head + " : имя узла не найдено";
    case ConnectFailure::Refused: return head + " : соединение отвергнуто,\nсервер не слушает этот порт";
    case ConnectFailure::Unreachable: return head + " : сеть или узел недоступны";
    case ConnectFailure::TimedOut:
      return head + " : нет ответа за " + std::to_string(kConnectLimitMs / 1000) + " с";
    default: return head;
  }
}

// A server that closes at once may say why first ("Port already in use",
// "Device open failure: ...").
std::string busy_text(const PortUrl& u, const std::string& said = "") {
  const std::string head = "Не удалось подключиться к " + u.where();
  if (said.empty() || said.find("in use") != std::string::npos)
    return head + " : порт занят другим клиентом\n(сервер закрыл соединение" + (said.empty() ? "" : ": " + said) + ")";
  return head + " : сервер закрыл соединение: " + said;
}

class NetDevice : public SerialDevice {
 public:
  NetDevice(PortUrl url, std::unique_ptr<NetSocket> s) : url_(std::move(url)), sock_(std::move(s)) {
    facts_.where = url_.where();
    facts_.rfc2217 = url_.kind == PortUrl::Rfc2217;
  }
  ~NetDevice() override { sock_->Close(); }

  // What the connection says right after it opened: false when the server
  // closed it (busy).
  bool Greet() {
    const bool open = GreetAndWait();
    if (!open) {
      // What the server wrote before it closed is its reason, not the unit's.
      for (uint8_t c : in_)
        if (said_.size() < 120 && c >= 0x20 && c < 0x7F) said_ += char(c);
      while (!said_.empty() && said_.back() == ' ') said_.pop_back();
    }
    return open;
  }
  const std::string& ServerSaid() const { return said_; }

 private:
  bool GreetAndWait() {
    if (!facts_.rfc2217) {
      const Clock::time_point start = Clock::now();
      while (!dead_ && us_since(start) < kRawSettleMs * 1000ull) {
        if (!sock_->WaitReadable(kRawSettleMs * 1000ull - us_since(start))) break;
        Pump();
      }
      return !dead_;
    }
    std::vector<uint8_t> out;
    tn::option(tn::kWill, tn::kBinary, out);
    tn::option(tn::kDo, tn::kBinary, out);
    tn::option(tn::kWill, tn::kComPort, out);
    tn::option(tn::kDo, tn::kComPort, out);
    // The speed it has now: one round trip that a server serving someone
    // else does not complete. The server need not offer its own side of the
    // options, so no answer to them is waited for.
    tn::subnegotiation(tn::kSetBaudRate, tn::be32(0), out);
    if (!Send(out)) return false;
    const Clock::time_point start = Clock::now();
    while (!dead_ && !speedAcked_ && !comPortRefused_ && us_since(start) < kNegotiationMs * 1000ull) {
      sock_->WaitReadable(kNegotiationMs * 1000ull - us_since(start));
      Pump();
    }
    return !dead_;
  }

 public:
  bool BuildLine(const char* mode) override { return parse_mode_string(mode, line_); }

  bool SetLine() override {
    if (!facts_.rfc2217) return true;  // the speed is the server's
    if (line_.dataBits != 8 || line_.parity != 'N' || line_.stopBits != 1) return false;
    std::vector<uint8_t> out;
    tn::subnegotiation(tn::kSetBaudRate, tn::be32(uint32_t(line_.baud)), out);
    tn::subnegotiation(tn::kSetDataSize, {8}, out);
    tn::subnegotiation(tn::kSetParity, {1}, out);
    tn::subnegotiation(tn::kSetStopSize, {1}, out);
    speedAcked_ = false;
    if (!Send(out)) return Fail(busy_text(url_));
    const Clock::time_point start = Clock::now();
    while (!dead_ && !speedAcked_ && !comPortRefused_ && us_since(start) < kSpeedAckMs * 1000ull) {
      sock_->WaitReadable(kSpeedAckMs * 1000ull - us_since(start));
      Pump();
    }
    if (comPortRefused_)
      return Fail(url_.where() + " не поддерживает RFC 2217 (COM-PORT-OPTION):\nиспользуйте socket://" +
                  url_.where());
    if (dead_) return Fail(busy_text(url_));
    if (!speedAcked_)
      return Fail(url_.where() + " : сервер не подтвердил скорость " + std::to_string(line_.baud) + " бит/с");
    if (facts_.echoedSpeed != line_.baud)
      return Fail(url_.where() + " : сервер установил скорость " + std::to_string(facts_.echoedSpeed) +
                  " бит/с вместо " + std::to_string(line_.baud) + " бит/с");
    log_line("server speed " + std::to_string(facts_.echoedSpeed));
    return true;
  }

  bool SetNonBlockingReads() override { return true; }

  bool Purge() override {
    const Clock::time_point start = Clock::now();
    Pump();
    in_.clear();
    if (facts_.rfc2217 && facts_.purgeAcknowledged) {
      std::vector<uint8_t> out;
      tn::subnegotiation(tn::kPurgeData, {tn::kPurgeReceive}, out);
      purgeAcked_ = false;
      if (!Send(out)) return false;
      // The acknowledgement comes behind whatever the server had sent: what
      // came before it is dropped as it is read.
      while (!dead_ && !purgeAcked_ && us_since(start) < kPurgeAckMs * 1000ull) {
        sock_->WaitReadable(kPurgeAckMs * 1000ull - us_since(start));
        Pump();
      }
      if (purgeAcked_ || dead_) {
        facts_.lastPurgeUs = us_since(start);
        return !dead_;
      }
      facts_.purgeAcknowledged = false;
      log_line("purge: no acknowledgement within " + std::to_string(kPurgeAckMs) + " ms; the line's quiet counts instead");
      op().Note((url_.where() + " не подтверждает очистку (PURGE-DATA): линия считается чистой после " +
                 std::to_string(kQuietMs) + " мс тишины")
                    .c_str());
    }
    DropUntilQuiet();
    facts_.lastPurgeUs = us_since(start);
    return !dead_;
  }

  // Before a request: what has reached this computer. Asking the server
  // would cost a round trip per request; whatever it still holds is the
  // resynchronization's to find.
  bool DropInput() override {
    Pump();
    in_.clear();
    return !dead_;
  }

  long Read(uint8_t* buf, unsigned count) override {
    Pump();
    if (in_.empty() && dead_) return -1;
    return long(Take(buf, count));
  }

  long ReadExact(uint8_t* buf, unsigned count, uint64_t waitUs) override {
    const Clock::time_point start = Clock::now();
    unsigned got = 0;
    for (;;) {
      Pump();
      got += Take(buf + got, count - got);
      if (got >= count || dead_) break;
      const uint64_t spent = us_since(start);
      if (spent >= waitUs) break;
      sock_->WaitReadable(waitUs - spent);
    }
    return got == 0 && dead_ ? -1 : long(got);
  }

  // At most count bytes: what has come, or the first that comes within waitUs.
  long ReadSome(uint8_t* buf, unsigned count, uint64_t waitUs) {
    Pump();
    if (in_.empty() && !dead_) {
      sock_->WaitReadable(waitUs);
      Pump();
    }
    if (in_.empty() && dead_) return -1;
    return long(Take(buf, count));
  }

  long Queued() {
    Pump();
    if (in_.empty() && dead_) return -1;
    return long(in_.size());
  }

  long Write(const uint8_t* buf, unsigned count) override {
    if (dead_) return -1;
    std::vector<uint8_t> out;
    if (facts_.rfc2217) tn::escape(buf, count, out);
    else out.assign(buf, buf + count);
    if (!Send(out)) return -1;
    // The server puts it on its line at the line's speed: the unit has the
    // request only then.
    wireUntil_ = std::max(wireUntil_, Clock::now()) + std::chrono::microseconds(WireUs(count));
    return long(count);
  }

  // As a USB adapter's drain does: it returns while the last bytes, those
  // its own buffer holds, are still going out.
  bool Drain() override {
    const Clock::time_point until = wireUntil_ - std::chrono::microseconds(WireUs(kServerBufferBytes));
    const Clock::time_point now = Clock::now();
    if (until > now) std::this_thread::sleep_for(until - now);
    return !dead_;
  }

  // No adapter timer on this side; the server's own is in the measured grace.
  bool RequestLowLatency() override { return true; }

  void Close() override { sock_->Close(); }

  std::string FailureText() const override { return failure_; }
  const NetPortFacts* NetFacts() const override { return &facts_; }

 private:
  bool Fail(const std::string& text) {
    failure_ = text;
    return false;
  }

  bool Send(const std::vector<uint8_t>& out) {
    if (dead_ || !sock_->Send(out.data(), out.size())) {
      dead_ = true;
      return false;
    }
    return true;
  }

  uint64_t WireUs(unsigned bytes) const {
    const int speed = facts_.echoedSpeed ? facts_.echoedSpeed : line_.baud;
    return speed > 0 ? uint64_t(bytes) * 10000000ull / uint64_t(speed) : 0;
  }

  unsigned Take(uint8_t* buf, unsigned count) {
    const unsigned n = unsigned(std::min<size_t>(count, in_.size()));
    std::copy_n(in_.begin(), n, buf);
    in_.erase(in_.begin(), in_.begin() + n);
    return n;
  }

  void DropUntilQuiet() {
    Pump();
    in_.clear();
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    while (!dead_ && us_since(start) < kQuietLimitMs * 1000ull) {
      const uint64_t quietFor = us_since(last);
      if (quietFor >= kQuietMs * 1000ull) break;
      if (sock_->WaitReadable(kQuietMs * 1000ull - quietFor)) {
        Pump();
        if (!in_.empty()) last = Clock::now();
        in_.clear();
      }
    }
  }

  // Everything that has arrived, taken apart; never waits.
  void Pump() {
    uint8_t raw[8192];
    for (;;) {
      const long n = sock_->Recv(raw, sizeof raw);
      if (n < 0) {
        if (!dead_) log_line("connection closed by " + url_.where());
        dead_ = true;
        return;
      }
      if (n == 0) return;
      if (!facts_.rfc2217) {
        in_.insert(in_.end(), raw, raw + n);
        continue;
      }
      std::vector<uint8_t> data;
      std::vector<tn::Event> events;
      decoder_.Feed(raw, size_t(n), data, events);
      size_t from = 0;
      for (size_t i = 0; i < events.size(); ++i) {
        const size_t at = events[i].at;
        in_.insert(in_.end(), data.begin() + long(from), data.begin() + long(at));
        from = at;
        Handle(events[i]);
      }
      in_.insert(in_.end(), data.begin() + long(from), data.end());
    }
  }

  void Handle(const tn::Event& e) {
    if (e.kind == tn::Event::Option) {
      const bool ours = e.opt == tn::kBinary || e.opt == tn::kComPort;
      if (e.opt == tn::kComPort && e.verb == tn::kDont) comPortRefused_ = true;
      if (!ours && (e.verb == tn::kDo || e.verb == tn::kWill) && refused_.insert(e.opt).second) {
        std::vector<uint8_t> out;
        tn::option(e.verb == tn::kDo ? tn::kWont : tn::kDont, e.opt, out);
        Send(out);
      }
      return;
    }
    if (e.opt != tn::kComPort || e.sub.empty()) return;
    const uint8_t command = e.sub[0];
    if (command == tn::kSetBaudRate + tn::kServerOffset && e.sub.size() >= 5) {
      facts_.echoedSpeed = int(tn::be32_of(&e.sub[1]));
      speedAcked_ = true;
    } else if (command == tn::kPurgeData + tn::kServerOffset) {
      in_.clear();  // everything before the acknowledgement was stale
      purgeAcked_ = true;
    }
  }

  PortUrl url_;
  std::unique_ptr<NetSocket> sock_;
  NetPortFacts facts_;
  LineSettings line_;
  tn::Decoder decoder_;
  std::deque<uint8_t> in_;
  std::set<uint8_t> refused_;
  std::string failure_;
  std::string said_;
  Clock::time_point wireUntil_{};
  bool dead_ = false;
  bool comPortRefused_ = false;
  bool speedAcked_ = false;
  bool purgeAcked_ = false;
};

// Connects and greets; null with the person's text otherwise.
std::unique_ptr<NetDevice> connect_device(const std::string& path, OpenFailure& cause, std::string& text) {
  PortUrl url;
  if (!parse_port_url(path, url)) {
    cause = OpenFailure::Unavailable;
    text = "Неверный адрес порта " + path + " :\nожидается rfc2217://HOST:PORT или socket://HOST:PORT";
    return nullptr;
  }
  // A server lets go of its serial device a little after the last client
  // left: a port closed and opened again at once (the speed probe, the next
  // command) may find it still taken for a moment.
  const Clock::time_point start = Clock::now();
  std::unique_ptr<NetDevice> dev;
  for (;;) {
    ConnectFailure why;
    std::unique_ptr<NetSocket> s = net_connect(url.host, url.port, kConnectLimitMs, why);
    if (!s) {
      cause = OpenFailure::Unavailable;
      text = connect_text(url, why);
      return nullptr;
    }
    dev = std::make_unique<NetDevice>(url, std::move(s));
    if (dev->Greet()) break;
    if (us_since(start) >= kBusyRetryMs * 1000ull) {
      log_line(url.where() + " closed every connection for " + std::to_string(kBusyRetryMs) + " ms" +
               (dev->ServerSaid().empty() ? "" : ": " + dev->ServerSaid()));
      cause = OpenFailure::Busy;
      text = busy_text(url, dev->ServerSaid());
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryStepMs));
  }
  log_line("connected to " + url.where() + (url.kind == PortUrl::Rfc2217 ? " (RFC 2217)" : " (raw TCP)"));
  return dev;
}

class NetPortDriver : public PortDriver {
 public:
  explicit NetPortDriver(std::unique_ptr<PortDriver> serial) : serial_(std::move(serial)) {}
  std::unique_ptr<SerialDevice> Open(const std::string& path) override {
    network_ = is_network_port(path);
    if (!network_) return serial_->Open(path);
    return connect_device(path, cause_, text_);
  }
  OpenFailure LastFailure() const override { return network_ ? cause_ : serial_->LastFailure(); }
  std::string LastFailureText() const override { return network_ ? text_ : serial_->LastFailureText(); }

 private:
  std::unique_ptr<PortDriver> serial_;
  bool network_ = false;
  OpenFailure cause_ = OpenFailure::Unavailable;
  std::string text_;
};

class NetOverlapped : public OverlappedDevice {
 public:
  explicit NetOverlapped(std::unique_ptr<NetDevice> dev) : dev_(std::move(dev)) {}
  bool Configure(int speed) override {
    char mode[64];
    std::snprintf(mode, sizeof mode, "baud=%d data=8 parity=N stop=1", speed);
    return dev_->BuildLine(mode) && dev_->SetLine() && dev_->Purge();
  }
  bool WriteByte(uint8_t b, unsigned) override { return dev_->Write(&b, 1) == 1 && dev_->Drain(); }
  long Queued() override { return dev_->Queued(); }
  long Read(uint8_t* buf, unsigned count, unsigned limitMs) override {
    return dev_->ReadSome(buf, count, uint64_t(limitMs) * 1000);
  }
  void Close() override { dev_->Close(); }

 private:
  std::unique_ptr<NetDevice> dev_;
};

class NetOverlappedDriver : public OverlappedDriver {
 public:
  explicit NetOverlappedDriver(std::unique_ptr<OverlappedDriver> serial) : serial_(std::move(serial)) {}
  std::unique_ptr<OverlappedDevice> Open(const std::string& path) override {
    if (!is_network_port(path)) return serial_->Open(path);
    OpenFailure cause;
    std::string text;
    std::unique_ptr<NetDevice> dev = connect_device(path, cause, text);
    if (!dev) {
      log_line(text);
      return nullptr;
    }
    return std::make_unique<NetOverlapped>(std::move(dev));
  }

 private:
  std::unique_ptr<OverlappedDriver> serial_;
};

}  // namespace

std::unique_ptr<PortDriver> with_network_ports(std::unique_ptr<PortDriver> serial) {
  return std::make_unique<NetPortDriver>(std::move(serial));
}

std::unique_ptr<OverlappedDriver> with_network_ports(std::unique_ptr<OverlappedDriver> serial) {
  return std::make_unique<NetOverlappedDriver>(std::move(serial));
}

}  // namespace kor
