/*
 * Measures the link's timing for a report. MeasureLatency sends link-check frames one at a time
 * and times each echo that comes back whole and matching, then warns from the median that
 * round_trip_quantile gives. On a network port it goes on to time a purge and, when a request is
 * given, one long answer, and compares both with the time the bytes need on the line at the given
 * speed. The results and warnings all land in LatencyReport; a false return means no check was
 * echoed or a write failed.
 */
#include "protocol/latency.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/timing.h"
#include "protocol/frames.h"
#include "protocol/transactions.h"

namespace kor {

namespace {

// Each echo is waited for at most this long; a check that gets no echo in time counts in the
// missing-echo warning.
constexpr unsigned kEchoLimitMs = 250;
// A long answer this much slower than the line (and more than a few ms) is
// being held back by the server: small buffers.
constexpr double kSlowAnswerFactor = 1.5;
constexpr double kSlowAnswerSlackMs = 5;
// A round trip beyond the line this close to the link check's 18 ms wait
// leaves no room: a batching server, or a 16 ms adapter timer behind it.
constexpr double kNearWaitMs = 12;

std::string ms_text(double ms) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", ms);
  return b;
}

double elapsed_ms(uint64_t fromUs) { return double(timing().NowUs() - fromUs) / 1000.0; }

}  // namespace

// Nearest rank: the result is the ceil(q·n)-th smallest value, at least the first and at most the
// last. For five values and q 0.5, ceil(2.5) = 3 gives the third smallest. The vector is taken by
// value, so sorting it leaves the caller's copy as it was.
double round_trip_quantile(std::vector<double> ms, double q) {
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  const size_t rank = size_t(std::ceil(q * double(ms.size())));
  return ms[rank == 0 ? 0 : std::min(rank, ms.size()) - 1];
}

bool MeasureLatency(CRs232& rs, int count, int speed, const uint8_t* longRequest, unsigned longAnswer,
                    LatencyReport& out) {
  SerialDevice* dev = CRs232::PortHandle();
  if (!dev) return false;
  out = LatencyReport{};
  out.graceMs = CRs232::AdapterLatencyMs();
  const NetPortFacts* facts = dev->NetFacts();
  out.network = facts != nullptr;
  out.graceMeasured = CRs232::LastNetworkGrace().measured;
  // Microseconds per byte at ten bits a byte: 115200 bit/s gives about 86.8 µs. A speed of 0 or
  // less makes every wire time 0.
  const double lineUs = speed > 0 ? 10000000.0 / speed : 0;
  // The check goes out and its echo comes back, so twice its bytes are on the line; the median
  // minus this is the delay the line does not explain.
  const double checkWireMs = 2 * sizeof kLinkCheckFrame * lineUs / 1000;
  for (int i = 0; i < count; ++i) {
    ++out.sent;
    const uint64_t t0 = timing().NowUs();
    if (rs.Write(kLinkCheckFrame, sizeof kLinkCheckFrame) == -1) {
      ReportLinkLost(rs);
      return false;
    }
    rs.Drain();
    uint8_t ans[sizeof kLinkCheckFrame] = {};
    const unsigned got = rs.ReadExact(ans, sizeof ans, uint64_t(kEchoLimitMs) * 1000);
    if (got == sizeof ans && std::memcmp(ans, kLinkCheckFrame, sizeof ans) == 0)
      out.roundTripMs.push_back(elapsed_ms(t0));
    else
      rs.Purge();  // a late echo is not the next check's
  }
  if (out.roundTripMs.empty()) return false;
  const double median = round_trip_quantile(out.roundTripMs, 0.5);
  if (out.roundTripMs.size() < size_t(out.sent))
    out.warnings.push_back(std::to_string(out.sent - int(out.roundTripMs.size())) + " из " + std::to_string(out.sent) +
                           " проверок связи остались без эха за " + std::to_string(kEchoLimitMs) + " мс");
  // A median of 14 ms with 1.2 ms on the line leaves 12.8 ms, which is at or above 12, so the
  // warning is added.
  if (median - checkWireMs >= kNearWaitMs)
    out.warnings.push_back("круговая задержка (медиана " + ms_text(median) + " мс) близка к " +
                           std::to_string(kLinkCheckWait) +
                           " мс ожидания проверки связи: сервер собирает байты в пакеты,\nили адаптер за ним держит их "
                           "по таймеру задержки (latency_timer 16 мс)");
  if (!facts) return true;

  out.rfc2217 = facts->rfc2217;
  out.serverSpeed = facts->echoedSpeed;
  const uint64_t p0 = timing().NowUs();
  rs.Purge();
  // The server's own purge time is used when it reported one; otherwise the time measured here
  // around Purge.
  out.purgeMs = facts->lastPurgeUs ? double(facts->lastPurgeUs) / 1000.0 : elapsed_ms(p0);
  out.purgeAcknowledged = facts->purgeAcknowledged;
  if (facts->rfc2217 && !facts->purgeAcknowledged)
    out.warnings.push_back("сервер не подтверждает очистку (PURGE-DATA): старые байты могут прийти после неё,\n"
                           "каждая очистка ждёт тишины на линии");

  if (longRequest && longAnswer) {
    const uint64_t t0 = timing().NowUs();
    if (rs.Write(longRequest, kCommandFrameSize) == -1) {
      ReportLinkLost(rs);
      return false;
    }
    rs.Drain();
    std::vector<uint8_t> buf(longAnswer);
    const double wireMs = longAnswer * lineUs / 1000;
    // The timeout, in microseconds, is three times the wire time plus two seconds.
    const unsigned got = rs.ReadExact(buf.data(), longAnswer, uint64_t(3 * wireMs * 1000) + 2000000);
    out.longAnswerMs = elapsed_ms(t0);
    out.longAnswerBytes = got;
    out.longAnswerWireMs = wireMs;
    out.longAnswerTimed = got == longAnswer;
    rs.Purge();
    // For 4096 bytes at 115200 bit/s the wire time is about 355.6 ms, so the answer counts as slow
    // above about 538.3 ms.
    if (!out.longAnswerTimed)
      out.warnings.push_back("ответ " + std::to_string(longAnswer) + " байт пришёл не весь (" + std::to_string(got) +
                             ")");
    else if (out.longAnswerMs > kSlowAnswerFactor * wireMs + kSlowAnswerSlackMs)
      out.warnings.push_back("ответ " + std::to_string(longAnswer) + " байт идёт " + ms_text(out.longAnswerMs) +
                             " мс при " + ms_text(wireMs) +
                             " мс на линии: у сервера малые буферы\n(ser2net: dev-to-net-bufsize и net-to-dev-bufsize 8192)");
  }
  return true;
}

}  // namespace kor
