/*
 * Runs the correction-table channel over an OverlappedDevice obtained from a replaceable driver.
 * overlapped_driver hands out the driver installed by set_overlapped_driver, else a platform
 * driver built once and wrapped by with_network_ports. OverlappedChannel opens and configures the
 * device, writes byte by byte, and reads only what Queued reports, so its waiting reads (ReadFull,
 * AwaitAnswer) poll Queued against deadlines from timing(). open_ and dev_ are set and cleared
 * together, and each operation checks both first.
 */
#include "link/overlapped.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/exchange_log.h"
#include "app/timing.h"
#include "link/net_port.h"
#include "link/serial_device.h"

namespace kor {

namespace {

// How often a waiting read looks again for bytes that have not arrived yet.
constexpr unsigned kPollMs = 5;

OverlappedDriver* g_driver = nullptr;

// Built on the first call and kept until the program ends.
OverlappedDriver& platform_driver() {
  static std::unique_ptr<OverlappedDriver> d = with_network_ports(make_platform_overlapped_driver());
  return *d;
}

}  // namespace

OverlappedDriver& overlapped_driver() { return g_driver ? *g_driver : platform_driver(); }

void set_overlapped_driver(OverlappedDriver* d) { g_driver = d; }

int OverlappedChannel::Open(int com, int speed) {
  // An open channel is left as it is, even if another port or speed is asked for.
  if (open_) return 1;
  return OpenDevice(com_device_path(com).c_str(), speed);
}

int OverlappedChannel::OpenDevice(const char* path, int speed) {
  if (open_) return 1;
  dev_ = overlapped_driver().Open(path);
  if (!dev_) return 0;
  // A device that cannot be configured is closed and dropped, so the channel stays closed.
  if (!dev_->Configure(speed)) {
    dev_->Close();
    dev_.reset();
    return 0;
  }
  open_ = 1;
  return 1;
}

void OverlappedChannel::Close() {
  if (open_ && dev_) dev_->Close();
  dev_.reset();
  open_ = 0;
}

int OverlappedChannel::Write(const uint8_t* data, int length) {
  if (!open_ || !dev_ || length <= 0) return 0;
  // A byte that fails or times out is not retried: the answer that does not
  // come tells the caller.
  for (int i = 0; i < length; ++i) dev_->WriteByte(data[i], kOverlappedWriteLimitMs);
  return length;
}

int OverlappedChannel::Read(uint8_t* buf, int count) {
  if (!open_ || !dev_ || count <= 0) return 0;
  long queued = dev_->Queued();
  if (queued <= 0) return 0;
  // Never asks for more than is queued: count 100 with 30 queued reads 30.
  long n = dev_->Read(buf, unsigned(std::min<long>(count, queued)), kOverlappedReadLimitMs);
  return n < 0 ? 0 : int(n);
}

int OverlappedChannel::Drop() {
  uint8_t scrap[256];
  int dropped = 0;
  // Stops at the first Read that returns 0, that is when nothing more is queued or the channel is
  // closed.
  for (int n; (n = Read(scrap, int(sizeof scrap))) > 0;) dropped += n;
  return dropped;
}

int OverlappedChannel::ReadFull(uint8_t* buf, int count) {
  if (!open_ || !dev_ || count <= 0) return 0;
  // Each pass reads whatever has arrived and sleeps 5 ms. For count 10, with 4 bytes queued and
  // then 6, it returns 10; if only 4 ever come, it returns 4 after 2 s.
  const uint64_t deadline = timing().NowUs() + uint64_t(kOverlappedReadLimitMs) * 1000;
  int got = 0;
  for (;;) {
    got += Read(buf + got, count - got);
    if (got >= count || timing().NowUs() >= deadline) return got;
    sleep_ms(kPollMs);
  }
}

void OverlappedChannel::AwaitAnswer(int count, unsigned waitMs) {
  if (!app().fastMode) {
    sleep_ms(waitMs);
    return;
  }
  // This channel's reads take only what is queued: look every millisecond,
  // and log the wait once, as long as it took.
  const uint64_t start = timing().NowUs();
  const uint64_t deadline = start + uint64_t(waitMs) * 1000;
  uint64_t now = start;
  {
    const UnloggedWaits steps;
    for (;;) {
      // A closed channel or a failing Queued gives -1, which ends the wait at once.
      const long queued = open_ && dev_ ? dev_->Queued() : -1;
      now = timing().NowUs();
      if (queued < 0 || queued >= count || now >= deadline) break;
      timing().SleepUs(std::min<uint64_t>(1000, deadline - now));
    }
  }
  // Rounded up to whole milliseconds: 1500 us is logged as 2 ms. The steps inside the block are
  // not logged.
  if (now > start) log_line("wait " + std::to_string((now - start + 999) / 1000) + " ms");
}

int OpenAppChannel(OverlappedChannel& ch) {
  AppState& a = app();
  if (a.portPath[0]) return ch.OpenDevice(a.portPath, a.speed);
  return ch.Open(a.comPort, a.speed);
}

}  // namespace kor
