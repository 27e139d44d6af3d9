#include "protocol/transactions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/operator.h"
#include "app/timing.h"
#include "program/axis_table.h"
#include "protocol/frames.h"

namespace kor {

void ReportLinkLost(CRs232& rs) {
  ShowMessage("Связь потеряна, переподключите кабель", Icon::Error);
  rs.linkState = -1;
}

uint64_t quiet_gap_us(int speed, unsigned adapterLatencyMs) {
  constexpr uint64_t kCharacters = 5;
  constexpr uint64_t kSchedulingUs = 1000;  // a busy computer wakes late
  const uint64_t charUs = speed > 0 ? (10000000ull + uint64_t(speed) - 1) / uint64_t(speed) : 1000;
  return kCharacters * charUs + uint64_t(adapterLatencyMs) * 1000 + kSchedulingUs;
}

namespace {

// Room to see that more came than the request asks for.
constexpr unsigned kOverrunProbe = 64;

// Whether anything follows the answer within the quiet gap.
bool MoreFollows(CRs232& rs) {
  uint8_t extra[1];
  return rs.ReadExact(extra, 1, quiet_gap_us(app().speed, CRs232::AdapterLatencyMs())) > 0;
}

// Another answer is on the line: let it end before the input is cleared, or
// its tail would be taken for the start of the next one. Bounded by limitMs.
void DropUntilQuiet(CRs232& rs, unsigned limitMs) {
  Timing& t = timing();
  const uint64_t gap = quiet_gap_us(app().speed, CRs232::AdapterLatencyMs());
  const uint64_t until = t.NowUs() + uint64_t(limitMs) * 1000;
  uint8_t scrap[512];
  for (uint64_t now = t.NowUs(); now < until; now = t.NowUs())
    if (rs.ReadExact(scrap, sizeof scrap, std::min(gap, until - now)) == 0) break;
  rs.DropInput();
}

}  // namespace

unsigned ReadAnswer(CRs232& rs, uint8_t* buf, unsigned size, unsigned waitMs, unsigned want, AnswerEnd end,
                    AnswerNeed need, bool grace) {
  rs.overrun = false;
  Timing& t = timing();
  const bool fast = app().fastMode;
  const bool open = want == 0;
  unsigned got = 0;
  auto needed = [&] { return std::min(size, need ? need(buf, got) : open ? 1u : want); };
  // Bytes beyond the answer's length mean it, or the one before it, may be
  // another request's: an answer of its own length ends where it says.
  const bool bounded = !open && end == AnswerEnd::Complete;
  if (!fast) {
    sleep_ms(waitMs);
    std::vector<uint8_t> in(size + kOverrunProbe);
    const unsigned n = rs.Read(in.data(), unsigned(in.size()));
    got = std::min(n, size);
    std::memcpy(buf, in.data(), got);
    rs.overrun = !open && n > (bounded ? needed() : size);
  } else {
    const uint64_t deadline = t.NowUs() + uint64_t(waitMs) * 1000;
    auto left = [&] {
      const uint64_t now = t.NowUs();
      return now < deadline ? deadline - now : 0;
    };
    // A long answer cannot cross the line faster than its speed: sleep through
    // most of it rather than wake for every packet (what an adapter may already
    // hold back is left to the read).
    constexpr unsigned kAdapterBuffer = 512;
    const uint64_t charUs = app().speed > 0 ? 10000000ull / uint64_t(app().speed) : 0;
    for (;;) {
      const unsigned n = needed();
      if (got >= n || left() == 0) break;
      if (n - got > kAdapterBuffer) t.SleepUs(std::min(left(), (n - got - kAdapterBuffer) * charUs));
      const unsigned r = rs.ReadExact(buf + got, n - got, left());
      got += r;
      if (got < n) break;  // the bound has passed (or the port failed)
    }
    if (!bounded) {
      // More may still be on its way: it has all come once nothing follows for a while.
      const uint64_t gap = quiet_gap_us(app().speed, CRs232::AdapterLatencyMs());
      while (got >= needed() && got < size && left() > 0) {
        const unsigned r = rs.ReadExact(buf + got, size - got, std::min(gap, left()));
        if (r == 0) break;
        got += r;
      }
    }
  }
  // The adapter holds a short answer up to its latency timer: one that is not
  // whole when the wait ends gets that long more before it counts as missing.
  if (grace && !open && !rs.overrun && got < needed()) {
    const uint64_t until = t.NowUs() + uint64_t(CRs232::AdapterLatencyMs()) * 1000;
    for (;;) {
      const unsigned n = needed();
      const uint64_t now = t.NowUs();
      if (got >= n || now >= until) break;
      const unsigned r = rs.ReadExact(buf + got, n - got, until - now);
      if (r == 0) break;
      got += r;
    }
  }
  if (!open && !rs.overrun) {
    if (got < needed()) {
      rs.answerOwed = true;  // it may still come, in front of a later answer
    } else if (fast || rs.answerOwed) {
      // A whole answer is the request's own only when nothing comes after it:
      // a late answer queued in front of the real one shows that way. The
      // default wait looks once more only while an earlier answer is owed.
      // (fast mode has already seen an open-ended answer fall quiet)
      const bool more = fast && !bounded && got < size ? false : MoreFollows(rs);
      if (more) rs.overrun = true;
      else rs.answerOwed = false;
    }
  }
  if (rs.overrun) {
    DropUntilQuiet(rs, waitMs);
    rs.answerOwed = true;
  }
  return got;
}

int WriteRequest(CRs232& rs, const uint8_t* frame, unsigned n) {
  // An answer that went missing may be on its way: let it come and go first,
  // or it lands on top of this request's answer and spoils that try as well.
  constexpr unsigned kOwedAnswerLimitMs = 1000;
  if (rs.answerOwed)
    DropUntilQuiet(rs, kOwedAnswerLimitMs);
  else
    rs.DropInput();
  return rs.Write(frame, n);
}

namespace {

bool Send(CRs232& rs, const uint8_t* frame, unsigned n) {
  if (WriteRequest(rs, frame, n) == -1) {
    ReportLinkLost(rs);
    return false;
  }
  return true;
}

bool SendBlockFrame(CRs232& rs, const uint8_t* frame, unsigned n) {
  if (Send(rs, frame, n)) return true;
  op().ProgressPos(0);
  return false;
}

// Both reads share one request form: 00 08 01 kind 02 index part.
bool ReadProgramBlock(CRs232& rs, uint8_t kind, uint8_t index, uint8_t part, uint8_t* buf, unsigned size) {
  uint8_t req[8];
  build_command_frame(req, kind, 0x02, index, part);
  if (!SendBlockFrame(rs, req, 8)) return false;
  std::memset(buf, 0, size);
  ReadAnswer(rs, buf, size, kBlockReadWait, size);
  return crc_matches(buf, uint16_t(size - 2)) && !rs.overrun;
}

// Frame written, then the 2-byte acknowledgement must be the frame's CRC in wire order.
bool WriteAcknowledged(CRs232& rs, const uint8_t* frame, unsigned n) {
  if (!SendBlockFrame(rs, frame, n)) return false;
  uint8_t ack[2] = {0, 0};
  unsigned got = ReadAnswer(rs, ack, 2, kBlockWriteWait, 2);
  return got == 2 && !rs.overrun && ack[0] == frame[n - 2] && ack[1] == frame[n - 1];
}

int OpenAppPortAt(CRs232& rs, int speed) {
  AppState& a = app();
  if (a.portPath[0]) return rs.OpenDevice(a.portPath, speed, a.mainWindow);
  return rs.OpenComport(a.comPort, speed, a.mainWindow);
}

}  // namespace

int LinkCheck(CRs232& rs) {
  uint8_t req[8];
  build_command_frame(req, 0x55, 0x55, 0x55, 0x55);
  if (!Send(rs, req, 8)) return -1;
  uint8_t ans[8] = {};
  ReadAnswer(rs, ans, 8, kLinkCheckWait, 8);
  if (rs.overrun) return -1;
  int sum = 0;
  for (uint8_t b : ans) sum += b;
  return sum == 365 ? 0 : -1;
}

int decode_model(const char* answer) {
  char text[4] = {answer[0], answer[1], answer[2], 0};
  // StrToIntA: optional minus, then digits up to the first non-digit.
  const char* p = text;
  bool neg = false;
  if (*p == '-') {
    neg = true;
    ++p;
  }
  int v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  return neg ? -v : v;
}

int VersionQuery(CRs232& rs) {
  uint8_t req[8];
  build_command_frame(req, 0x0D, 0x0D, 0x0D, 0x0D);
  if (!Send(rs, req, 8)) return -1;
  char* buf = app().versionBuffer;
  std::memset(buf, 0, sizeof app().versionBuffer);
  // A text of its own length: over when the line falls quiet.
  ReadAnswer(rs, reinterpret_cast<uint8_t*>(buf), 13, kVersionWait, 0);
  int model = decode_model(buf);
  return (model == kModel460 || model == kModel461 || model == kModel462) ? model : -1;
}

int ReadAxisTable(CRs232& rs) {
  uint8_t req[8];
  build_command_frame(req, 0x04, 0x04, 0x04, 0x04);
  // The memory carries no checksum and a spoilt byte would skew every
  // coordinate of the transfer: two reads must agree (a third settles it).
  constexpr int kAttempts = 3;
  std::vector<std::vector<uint8_t>> reads;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!Send(rs, req, 8)) return 0;
    std::vector<uint8_t> image(4096, 0);
    unsigned got = ReadAnswer(rs, image.data(), 4096, kAxisTableWait, 4096);
    if (rs.overrun) continue;
    if (attempt == 0 && got < 2) {
      ShowMessage("Выберите в меню 'Режим обмена с ПК' \nи проверьте скорость передачи", Icon::Warning);
      return 0;
    }
    if (got < 2) continue;
    image.resize(got);
    for (const auto& earlier : reads) {
      if (earlier == image) {
        image.resize(4096, 0);
        fill_axis_channels(image.data());
        return 1;
      }
    }
    reads.push_back(std::move(image));
  }
  ShowMessage("Чтения таблицы осей не совпали, передача не начата", Icon::Warning);
  return 0;
}

bool ReadHeaderBlock(CRs232& rs, uint8_t kind, uint8_t index, uint8_t buf[42]) {
  return ReadProgramBlock(rs, kind, index, 0, buf, kHeaderAnswerSize);
}

bool ReadDataBlock(CRs232& rs, uint8_t kind, uint8_t index, uint8_t block, uint8_t buf[134]) {
  return ReadProgramBlock(rs, kind, index, block, buf, kDataAnswerSize);
}

bool WriteHeader(CRs232& rs, uint8_t kind, int16_t lines) {
  uint8_t frame[kHeaderFrameSize];
  build_header_frame(frame, kind, uint8_t(app().slotIndex), app().title, lines);
  return WriteAcknowledged(rs, frame, kHeaderFrameSize);
}

bool WriteBlock(CRs232& rs, uint8_t kind, uint8_t block, const uint8_t data[132]) {
  uint8_t frame[kBlockFrameSize];
  build_block_frame(frame, kind, uint8_t(app().slotIndex), block, data);
  if (WriteAcknowledged(rs, frame, kBlockFrameSize)) return true;
  if (rs.linkState != -1) ShowMessage("Ошибка CRC", Icon::Error);
  return false;
}

int SpeedProbe() {
  if (CRs232::PortInUse()) {
    ShowMessage("Com порт занят", Icon::Error);
    return -1;
  }
  struct Try {
    int speed;
    int delay;  // page-answer delay to set; 0 = leave it
  };
  const Try tries[] = {{200000, 80}, {2000000, 30}, {115200, 0}};
  CRs232 rs;
  rs.ResetLinkState();
  uint8_t req[8];
  build_command_frame(req, 0x55, 0x55, 0x55, 0x55);
  for (const Try& t : tries) {
    if (t.delay) app().pageAnswerDelay = t.delay;
    if (OpenAppPortAt(rs, t.speed) != 0) continue;
    if (WriteRequest(rs, req, 8) == -1) {
      rs.linkState = -1;
      return -1;
    }
    uint8_t ans[8] = {};
    // At a speed the unit does not hear, nothing comes: no latency to wait for.
    ReadAnswer(rs, ans, 8, kSpeedProbeWait, 8, AnswerEnd::Complete, nullptr, false);
    if (!rs.overrun && std::memcmp(ans, req, 8) == 0) return t.speed;
    rs.Close();
  }
  return -1;
}

bool BeginDeviceOperation(CRs232& rs) {
  if (CRs232::PortInUse()) {
    ShowMessage("Com порт занят", Icon::Error);
    return false;
  }
  rs.ResetLinkState();
  if (OpenAppPort(rs) != 0) return false;
  if (LinkCheck(rs) != 0) {
    if (rs.linkState != -1) op().SilentFailure("КОР не отвечает");
    return false;
  }
  return true;
}

ProgramProtocol protocol_of(int model) {
  if (model == kModel461 || model == kModel462) return ProgramProtocol::Block;
  if (model == kModel460) return ProgramProtocol::None;
  return ProgramProtocol::Page;
}

const char* protocol_name(ProgramProtocol p) {
  switch (p) {
    case ProgramProtocol::Block: return "block";
    case ProgramProtocol::Page: return "page";
    default: return "none";
  }
}

}  // namespace kor
