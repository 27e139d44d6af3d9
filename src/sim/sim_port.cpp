/*
 * SimDevice is the serial device that SimPortDriver::Open hands out. Every call goes to the
 * driver's Unit, and the time comes from timing(), so tests can run it on virtual time. Each fault
 * flag in the driver makes one step fail. The driver's counters (opens, writes, closes, abandoned)
 * and its open flag let a test see how the link used the port. Close or the destructor clears
 * open, so the driver hands out one device at a time.
 */
#include "sim/sim_port.h"

#include <algorithm>

#include "app/timing.h"

namespace kor::sim {

class SimDevice : public SerialDevice {
 public:
  explicit SimDevice(SimPortDriver& d) : d_(d) {}

  bool BuildLine(const char* mode) override {
    if (d_.faults.badLine) return false;
    return parse_mode_string(mode, line_);
  }
  bool SetLine() override {
    if (d_.faults.badState) return false;
    d_.lastSpeed = line_.baud;
    return true;
  }
  bool SetNonBlockingReads() override { return !d_.faults.badTimeouts; }
  bool Purge() override {
    if (d_.faults.badPurge) return false;
    d_.unit_.DropArrived(timing().NowUs());
    return true;
  }
  long Read(uint8_t* buf, unsigned count) override { return long(d_.unit_.Take(buf, count, timing().NowUs())); }
  // Collects bytes as they come due, then sleeps until the unit's next byte or the deadline,
  // whichever is sooner. When the deadline passes it returns the partial count. A next time that
  // is already past gives a zero sleep, and the loop takes again at once.
  long ReadExact(uint8_t* buf, unsigned count, uint64_t waitUs) override {
    // Sleeps from byte to byte on the program's clock, never past the limit.
    const uint64_t deadline = timing().NowUs() + waitUs;
    size_t got = 0;
    for (;;) {
      got += d_.unit_.Take(buf + got, count - got, timing().NowUs());
      const uint64_t now = timing().NowUs();
      if (got >= count || now >= deadline) return long(got);
      const uint64_t next = std::min(d_.unit_.NextDueUs(), deadline);
      timing().SleepUs(next > now ? next - now : 0);
    }
  }
  // As the FTDI driver does: the adapter's timer goes to 1 ms until the close
  // (unless the test has the driver refuse).
  bool RequestLowLatency() override {
    if (d_.faults.noLowLatency) return false;
    unsigned& latency = d_.unit_.config().adapterLatencyUs;
    if (latency > kLowLatencyUs) {
      restoreLatencyUs_ = latency;
      latency = kLowLatencyUs;
    }
    return true;
  }
  // writesBeforePull counts down the writes still allowed. Once it reaches 0, the next write sets
  // writeFails for good. For example, with 2 the first two writes pass and the third returns -1,
  // as does every write after it.
  long Write(const uint8_t* buf, unsigned count) override {
    if (d_.faults.writesBeforePull == 0) d_.faults.writeFails = true;
    if (d_.faults.writeFails) return -1;
    if (d_.faults.writesBeforePull > 0) --d_.faults.writesBeforePull;
    ++d_.writes;
    const uint64_t now = timing().NowUs();
    d_.unit_.Receive(buf, count, now, line_.baud);
    const UnitConfig& cfg = d_.unit_.config();
    // 10 bits per byte at the line speed, in microseconds. At 200000 bit/s each byte takes 50 us,
    // so a 100-byte write has left 5000 us later, and Drain sleeps until then.
    if (cfg.emulateWire && line_.baud > 0) sentUntilUs_ = now + uint64_t(count) * (10000000ull / unsigned(line_.baud));
    if (d_.faults.stallAfterWriteUs) timing().SleepUs(d_.faults.stallAfterWriteUs);
    return long(count);
  }
  bool Drain() override {
    const uint64_t now = timing().NowUs();
    if (sentUntilUs_ > now) timing().SleepUs(sentUntilUs_ - now);
    return true;
  }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (restoreLatencyUs_) d_.unit_.config().adapterLatencyUs = restoreLatencyUs_;
    ++d_.closes;
    d_.open = false;
  }
  ~SimDevice() override {
    // Abandoned without a close: the simulated device is free for the next open.
    if (!closed_) ++d_.abandoned;
    if (!closed_ && restoreLatencyUs_) d_.unit_.config().adapterLatencyUs = restoreLatencyUs_;
    d_.open = false;
  }

 private:
  static constexpr unsigned kLowLatencyUs = 1000;
  SimPortDriver& d_;
  LineSettings line_;
  unsigned restoreLatencyUs_ = 0;
  uint64_t sentUntilUs_ = 0;  // when the last write has left, on an emulated wire
  bool closed_ = false;
};

std::unique_ptr<SerialDevice> SimPortDriver::Open(const std::string& path) {
  lastPath = path;
  // Set before the checks, so it is also set on success and only means something after a nullptr.
  // A busy device or one already open gives Busy ahead of Denied. A missing one gives Unavailable.
  failure_ = faults.busy || open ? OpenFailure::Busy : faults.denied ? OpenFailure::Denied : OpenFailure::Unavailable;
  if (faults.missing || faults.busy || faults.denied || open) return nullptr;
  ++opens;
  open = true;
  return std::make_unique<SimDevice>(*this);
}

}  // namespace kor::sim
