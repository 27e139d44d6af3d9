#include "link/rs232.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <string>

#include "app/adapters.h"
#include "app/exchange_log.h"
#include "app/operator.h"

namespace kor {

namespace {

SerialDevice* g_port = nullptr;

constexpr unsigned kDefaultLatencyMs = 16;
constexpr unsigned kLowLatencyMs = 1;
unsigned g_latencyMs = kDefaultLatencyMs;
bool g_lowLatencyRefusalNoted = false;

// Fast mode gains little while the adapter holds every short answer for its
// timer: ask for low latency, and say once when it is not to be had. Without
// it (Windows has no such request) the adapter's own setting says how long it
// holds them, where its driver publishes one.
// In either mode that is also how long a short answer may come late.
void AskLowLatency(SerialDevice& dev, const char* path) {
  g_latencyMs = kDefaultLatencyMs;
  unsigned ms = 0;
  if (PortLatencyTimer(path, ms)) g_latencyMs = std::max(ms, kLowLatencyMs);
  if (!app().fastMode) return;
  if (dev.RequestLowLatency()) {
    g_latencyMs = kLowLatencyMs;
    return;
  }
  if (g_lowLatencyRefusalNoted) return;
  g_lowLatencyRefusalNoted = true;
  op().Note(("драйвер порта не включил низкую задержку: адаптер может держать каждый ответ до " +
             std::to_string(g_latencyMs) + " мс")
                .c_str());
}

NetworkGrace g_grace;

// A network port's grace is what the link check's round trip takes beyond its
// time on the line, with room for jitter. No echo (no unit, or a speed it does
// not hear, as in the speed probe) leaves the adapter default. False, with the
// text, when the path is too slow to keep the unit's waits.
bool MeasureNetworkGrace(SerialDevice& dev, int speed, const NetPortFacts& facts, std::string& text) {
  using Clock = std::chrono::steady_clock;
  constexpr int kProbes = 3;
  constexpr unsigned kProbeWaitMs = 250;
  g_grace = NetworkGrace{};
  g_latencyMs = kDefaultLatencyMs;
  const uint64_t answerWireUs = speed > 0 ? sizeof kLinkCheckFrame * 10000000ull / uint64_t(speed) : 0;
  for (int i = 0; i < kProbes; ++i) {
    if (dev.Write(kLinkCheckFrame, sizeof kLinkCheckFrame) != long(sizeof kLinkCheckFrame)) break;
    dev.Drain();
    const Clock::time_point t0 = Clock::now();
    uint8_t ans[sizeof kLinkCheckFrame] = {};
    const long got = dev.ReadExact(ans, sizeof ans, uint64_t(kProbeWaitMs) * 1000);
    const uint64_t us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
    if (got == long(sizeof ans) && std::memcmp(ans, kLinkCheckFrame, sizeof ans) == 0) {
      g_grace.extraUs.push_back(us > answerWireUs ? us - answerWireUs : 0);
      continue;
    }
    dev.Purge();
    if (got <= 0 && g_grace.extraUs.empty()) break;  // nobody hears this speed: nothing to measure
  }
  if (g_grace.extraUs.empty()) {
    log_line("network grace: no echo to measure; " + std::to_string(g_latencyMs) + " ms in use");
    return true;
  }
  const auto [lo, hi] = std::minmax_element(g_grace.extraUs.begin(), g_grace.extraUs.end());
  auto ms = [](uint64_t us) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", double(us) / 1000);
    return std::string(b);
  };
  if (*lo > uint64_t(kMaxNetworkGraceMs) * 1000) {
    text = facts.where + " : ответ приходит на " + ms(*lo) + " мс позже, чем позволяет линия;\nдопустимо не больше " +
           std::to_string(kMaxNetworkGraceMs) + " мс: сеть или сервер слишком медленны для КОР";
    log_line("network grace: round trip " + ms(*lo) + " ms beyond the line, more than " +
             std::to_string(kMaxNetworkGraceMs) + " ms");
    return false;
  }
  g_grace.measured = true;
  g_grace.graceMs = std::min<unsigned>(kMaxNetworkGraceMs, unsigned((2 * *hi + 999) / 1000) + 1);
  g_latencyMs = g_grace.graceMs;
  const std::string said = "сеть: круговая задержка сверх линии " + ms(*lo) + "…" + ms(*hi) + " мс (" +
                           std::to_string(g_grace.extraUs.size()) + " проверки связи), запас " +
                           std::to_string(g_latencyMs) + " мс";
  log_line("network grace: round trip beyond the line " + ms(*lo) + ".." + ms(*hi) + " ms over " +
           std::to_string(g_grace.extraUs.size()) + " link checks; grace " + std::to_string(g_latencyMs) + " ms");
  op().Note(said.c_str());
  return true;
}

const int kSpeeds[] = {110,   300,    600,    1200,   2400,   4800,   9600,    19200,   38400,
                       57600, 76800, 115200, 128000, 200000, 256000, 921600, 2000000, 3000000};

const char kCaption[] = "CRs232::OpenComport";

void Fail(const char* text, Handle owner) { op().Message(text, kCaption, Icon::Error, owner); }

}  // namespace

SerialDevice* CRs232::PortHandle() { return g_port; }

const NetworkGrace& CRs232::LastNetworkGrace() { return g_grace; }

std::span<const int> CRs232::AcceptedSpeeds() { return kSpeeds; }

bool CRs232::SpeedAccepted(int speed) {
  for (int s : kSpeeds)
    if (s == speed) return true;
  return false;
}

int CRs232::OpenComport(int com, int speed, Handle owner) {
  if (g_port) {
    Fail("ComPort is busy", owner);
    return 1;
  }
  if (com < 1 || com > 256) {
    Fail("Не выбран Com port", owner);
    return 1;
  }
  return Open(com_device_path(com).c_str(), speed, owner);
}

int CRs232::OpenDevice(const char* path, int speed, Handle owner) {
  if (g_port) {
    Fail("ComPort is busy", owner);
    return 1;
  }
  return Open(path, speed, owner);
}

int CRs232::Open(const char* path, int speed, Handle owner) {
  if (!SpeedAccepted(speed)) return 1;
  overrun = false;
  doubt = unitSilent = versionPending = lateVersion = strayBefore = false;  // the input is cleared below
  char mode[64];
  std::snprintf(mode, sizeof mode, "baud=%d data=8 parity=N stop=1", speed);

  std::unique_ptr<SerialDevice> dev = port_driver().Open(path);
  g_port = dev.release();
  owner_ = true;
  if (!g_port) {
    const std::string said = port_driver().LastFailureText();
    if (!said.empty()) {
      Fail(said.c_str(), owner);
      Close();
      return 1;
    }
    switch (port_driver().LastFailure()) {
      case OpenFailure::Busy:
        Fail("Не удалось открыть порт : порт занят другой программой,\nзакройте её", owner);
        break;
      case OpenFailure::Denied:
        Fail("Не удалось открыть порт : нет доступа,\nдобавьте пользователя в группу dialout", owner);
        break;
      default:
        Fail("Не удалось открыть порт : invalid handle,\nпереподключите кабель", owner);
    }
    Close();
    return 1;
  }
  if (!g_port->BuildLine(mode)) {
    const std::string said = g_port->FailureText();
    Fail(said.empty() ? "unable to set comport dcb settings" : said.c_str(), owner);
    Close();
    return 1;
  }
  if (!g_port->SetLine()) {
    const std::string said = g_port->FailureText();
    Fail(said.empty() ? "unable to set comport cfg settings" : said.c_str(), owner);
    Close();
    return 1;
  }
  if (!g_port->SetNonBlockingReads()) {
    Fail("unable to set comport time-out settings", owner);
    Close();
    return 1;
  }
  if (!g_port->Purge()) {
    Fail("error PurgeComm", owner);
    Close();
    return 1;
  }
  if (const NetPortFacts* facts = g_port->NetFacts()) {
    std::string said;
    if (!MeasureNetworkGrace(*g_port, facts->rfc2217 && facts->echoedSpeed ? facts->echoedSpeed : speed, *facts, said)) {
      Fail(said.c_str(), owner);
      Close();
      return 1;
    }
    return 0;
  }
  g_grace = NetworkGrace{};
  AskLowLatency(*g_port, path);
  return 0;
}

unsigned CRs232::AdapterLatencyMs() { return g_latencyMs; }

void CRs232::Close() {
  if (!owner_) return;
  owner_ = false;
  if (g_port) {
    if (linkState != -1) g_port->Close();
    delete g_port;  // the object only; an abandoned device stays as it was
  }
  g_port = nullptr;
}

unsigned CRs232::Read(uint8_t* buf, unsigned count) {
  if (!g_port) return 0;
  long n = g_port->Read(buf, count);
  return n < 0 ? 0 : unsigned(n);
}

unsigned CRs232::ReadExact(uint8_t* buf, unsigned count, uint64_t waitUs) {
  if (!g_port) return 0;
  long n = g_port->ReadExact(buf, count, waitUs);
  return n < 0 ? 0 : unsigned(n);
}

int CRs232::Write(const uint8_t* buf, unsigned count) {
  if (!g_port) return -1;
  long n = g_port->Write(buf, count);
  return n < 0 ? -1 : int(n);
}

void CRs232::Drain() {
  // A drain that fails leaves only the wait a little short; a lost link shows
  // at the next write.
  if (g_port) (void)g_port->Drain();
}

void CRs232::Purge() {
  if (g_port) g_port->Purge();
}

void CRs232::DropInput() {
  if (g_port) g_port->DropInput();
}

int OpenAppPort(CRs232& rs) {
  AppState& a = app();
  if (a.portPath[0]) return rs.OpenDevice(a.portPath, a.speed, a.mainWindow);
  return rs.OpenComport(a.comPort, a.speed, a.mainWindow);
}

}  // namespace kor
