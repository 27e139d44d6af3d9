#include "protocol/transactions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/exchange_log.h"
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
// Link checks one resynchronization may send, and how long each waits for the
// line to say anything at all (the three about a second).
constexpr int kResyncChecks = 3;
constexpr unsigned kResyncFirstByteMs = 330;
// Bytes looked at in one go before a request: a line that keeps talking is
// not read for ever.
constexpr size_t kStrayLimit = 65536;

std::string hex_of(const std::vector<uint8_t>& bytes, size_t max) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size() && i < max; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  if (bytes.size() > max) s += " ...";
  return s;
}

// What waits on the line, read without waiting.
std::vector<uint8_t> TakeWaiting(CRs232& rs) {
  std::vector<uint8_t> got;
  uint8_t buf[512];
  while (got.size() < kStrayLimit) {
    const unsigned n = rs.Read(buf, sizeof buf);
    if (n == 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

void NoteDropped(const char* where, const std::vector<uint8_t>& bytes) {
  log_line(std::string(where) + ": " + std::to_string(bytes.size()) + " bytes of earlier answers dropped");
  op().Note(("отброшены байты прежних ответов (" + std::to_string(bytes.size()) + "): " + hex_of(bytes, 16)).c_str());
}

// Under Resync::Never the unit is inside a sequence: let what is on its way
// come and go, as far as the line shows it.
void DropUntilQuiet(CRs232& rs, unsigned limitMs) {
  Timing& t = timing();
  const uint64_t gap = quiet_gap_us(app().speed, CRs232::AdapterLatencyMs());
  const uint64_t until = t.NowUs() + uint64_t(limitMs) * 1000;
  uint8_t scrap[512];
  for (uint64_t now = t.NowUs(); now < until; now = t.NowUs())
    if (rs.ReadExact(scrap, sizeof scrap, std::min(gap, until - now)) == 0) break;
}

}  // namespace

void NoteDoubt(CRs232& rs, bool bytesSeen) {
  rs.doubt = true;
  // Bytes nobody asked for while the version is unanswered: its text, late.
  if (bytesSeen && rs.versionPending) rs.lateVersion = true;
}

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
  const uint64_t gap = quiet_gap_us(app().speed, CRs232::AdapterLatencyMs());
  // An answer with no length of its own, or room past its length: it has all
  // come once nothing follows for a while.
  auto rest_until_quiet = [&](uint64_t until) {
    while (got < size) {
      const uint64_t now = t.NowUs();
      if (now >= until) break;
      const unsigned r = rs.ReadExact(buf + got, size - got, std::min(gap, until - now));
      if (r == 0) break;
      got += r;
    }
  };
  if (!fast) {
    sleep_ms(waitMs);
    std::vector<uint8_t> in(size + kOverrunProbe);
    const unsigned n = rs.Read(in.data(), unsigned(in.size()));
    got = std::min(n, size);
    std::memcpy(buf, in.data(), got);
    rs.overrun = !open && n > (bounded ? needed() : size);
    if (open && n > size) rs.overrun = true;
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
    if (!bounded && got >= needed()) rest_until_quiet(deadline);
  }
  // The adapter holds a short answer up to its latency timer: one that is not
  // whole when the wait ends gets that long more before it counts as missing.
  if (grace && !rs.overrun && got < needed()) {
    const uint64_t until = t.NowUs() + uint64_t(CRs232::AdapterLatencyMs()) * 1000;
    for (;;) {
      const unsigned n = needed();
      const uint64_t now = t.NowUs();
      if (got >= n || now >= until) break;
      const unsigned r = rs.ReadExact(buf + got, n - got, until - now);
      if (r == 0) break;
      got += r;
    }
    // A text that began in the grace goes on until the line is quiet.
    if (open && got > 0) rest_until_quiet(t.NowUs() + uint64_t(waitMs) * 1000);
  }
  if (rs.overrun) NoteDoubt(rs, true);
  else if (!open && got < needed()) NoteDoubt(rs);
  return got;
}

bool Resynchronize(CRs232& rs) {
  Timing& t = timing();
  const uint64_t quietUs = uint64_t(kLinkCheckWait + CRs232::AdapterLatencyMs()) * 1000;
  std::vector<uint8_t> seen = TakeWaiting(rs);
  for (int check = 0; check < kResyncChecks; ++check) {
    if (rs.Write(kLinkCheckFrame, sizeof kLinkCheckFrame) == -1) {
      rs.linkState = -1;  // the request's own write failure reports it
      return false;
    }
    rs.Drain();
    // Everything owed comes before this echo: the line is in step once it
    // ends in the echo and then stays quiet as long as an answer may take.
    // Until something comes, an answer held back ahead of the echo is waited for.
    const uint64_t start = t.NowUs();
    uint64_t last = 0;
    for (;;) {
      uint8_t first;
      const uint64_t limit = last ? last + quietUs : start + uint64_t(kResyncFirstByteMs) * 1000;
      const uint64_t now = t.NowUs();
      if (now >= limit) break;
      if (rs.ReadExact(&first, 1, limit - now) == 0) break;
      seen.push_back(first);
      const std::vector<uint8_t> more = TakeWaiting(rs);
      seen.insert(seen.end(), more.begin(), more.end());
      last = t.NowUs();
    }
    if (seen.size() >= sizeof kLinkCheckFrame &&
        std::memcmp(seen.data() + seen.size() - sizeof kLinkCheckFrame, kLinkCheckFrame, sizeof kLinkCheckFrame) == 0) {
      seen.resize(seen.size() - sizeof kLinkCheckFrame);
      // Echoes of the checks before this one are not earlier answers.
      while (seen.size() >= sizeof kLinkCheckFrame &&
             std::memcmp(seen.data() + seen.size() - sizeof kLinkCheckFrame, kLinkCheckFrame,
                         sizeof kLinkCheckFrame) == 0)
        seen.resize(seen.size() - sizeof kLinkCheckFrame);
      if (!seen.empty()) {
        if (rs.versionPending) rs.lateVersion = true;
        NoteDropped("resync", seen);
      } else {
        log_line("resync: in step");
      }
      rs.doubt = false;
      return true;
    }
  }
  log_line("resync: no echo ended the line");
  rs.unitSilent = true;
  return false;
}

int WriteRequest(CRs232& rs, const uint8_t* frame, unsigned n, Resync resync) {
  // Look first: bytes here belong to an earlier request, and the answer taken
  // for that one may not have been its own.
  const std::vector<uint8_t> stray = TakeWaiting(rs);
  if (!stray.empty()) {
    NoteDoubt(rs, true);
    NoteDropped("before request", stray);
  }
  rs.strayBefore = !stray.empty();
  if (rs.doubt) {
    if (resync == Resync::Allowed) {
      if (!Resynchronize(rs)) return rs.linkState == -1 ? -1 : kNoEcho;
    } else {
      // Inside a sequence: let what is on its way come and go first.
      constexpr unsigned kOwedAnswerLimitMs = 1000;
      DropUntilQuiet(rs, kOwedAnswerLimitMs);
      rs.doubt = false;
    }
  }
  rs.DropInput();
  const int w = rs.Write(frame, n);
  if (w == -1) return -1;
  rs.Drain();
  return w;
}

namespace {

// False when nothing was sent: the link was lost (reported) or the unit does
// not answer (rs.unitSilent, for the caller's own message).
bool Send(CRs232& rs, const uint8_t* frame, unsigned n) {
  const int w = WriteRequest(rs, frame, n);
  if (w == -1) {
    ReportLinkLost(rs);
    return false;
  }
  return w != kNoEcho;
}

bool SendBlockFrame(CRs232& rs, const uint8_t* frame, unsigned n, Resync resync = Resync::Allowed) {
  const int w = WriteRequest(rs, frame, n, resync);
  if (w == -1) ReportLinkLost(rs);
  if (w != -1 && w != kNoEcho) return true;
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
  const bool ok = crc_matches(buf, uint16_t(size - 2)) && !rs.overrun;
  if (!ok) NoteDoubt(rs);
  return ok;
}

// Frame written, then the 2-byte acknowledgement must be the frame's CRC in wire order.
bool WriteAcknowledged(CRs232& rs, const uint8_t* frame, unsigned n, Resync resync) {
  if (!SendBlockFrame(rs, frame, n, resync)) return false;
  uint8_t ack[2] = {0, 0};
  unsigned got = ReadAnswer(rs, ack, 2, kBlockWriteWait, 2);
  const bool ok = got == 2 && !rs.overrun && ack[0] == frame[n - 2] && ack[1] == frame[n - 1];
  if (!ok) NoteDoubt(rs);
  return ok;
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
  if (WriteRequest(rs, req, 8, Resync::Never) == -1) {
    ReportLinkLost(rs);
    return -1;
  }
  uint8_t ans[8] = {};
  ReadAnswer(rs, ans, 8, kLinkCheckWait, 8);
  if (rs.overrun) return -1;
  int sum = 0;
  for (uint8_t b : ans) sum += b;
  if (sum == 365) return 0;
  NoteDoubt(rs);
  return -1;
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
  rs.versionPending = rs.lateVersion = false;
  if (!Send(rs, req, 8)) return -1;
  char* buf = app().versionBuffer;
  std::memset(buf, 0, sizeof app().versionBuffer);
  // A text of its own length: over when the line falls quiet.
  ReadAnswer(rs, reinterpret_cast<uint8_t*>(buf), 13, kVersionWait, 0);
  const int model = decode_model(buf);
  if (!rs.overrun && (model == kModel460 || model == kModel461 || model == kModel462)) return model;
  // No model (yet): a block unit's text that comes later must not pass for a
  // page unit's silence.
  if (!rs.overrun) rs.versionPending = true;
  return -1;
}

int SettledVersionQuery(CRs232& rs) {
  constexpr int kAttempts = 3;
  int model = -1;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    model = VersionQuery(rs);
    if (rs.linkState == -1 || rs.unitSilent) return -1;
    if (rs.overrun) continue;
    if (model != -1) return model;
    // As long as a link check's answer may take: a text now is the version's.
    uint8_t first;
    const uint64_t quietUs = uint64_t(kLinkCheckWait + CRs232::AdapterLatencyMs()) * 1000;
    if (rs.ReadExact(&first, 1, quietUs) == 0) {
      rs.versionPending = false;
      return -1;
    }
    NoteDoubt(rs, true);
  }
  rs.versionPending = false;
  return model;
}

namespace {
constexpr int kVersionAttempts = 3;
}

bool ChooseProgramProtocol(CRs232& rs, ProgramProtocol& protocol, int& model, bool confirmPage) {
  for (int attempt = 0; attempt < kVersionAttempts; ++attempt) {
    model = VersionQuery(rs);
    if (rs.linkState == -1 || rs.unitSilent) break;
    if (rs.overrun) continue;  // more than a version text: ask again once the line is in step
    protocol = protocol_of(model);
    if (model != -1) return true;
    return !confirmPage || ConfirmPageTransfer(rs, protocol, model);
  }
  if (rs.linkState != -1) op().SilentFailure("КОР не отвечает");
  return false;
}

bool ConfirmPageTransfer(CRs232& rs, ProgramProtocol& protocol, int& model) {
  for (int attempt = 0; attempt < kVersionAttempts; ++attempt) {
    const int read = ReadAxisTable(rs);
    const bool late = rs.lateVersion;
    rs.versionPending = rs.lateVersion = false;
    if (!late) return read != 0;
    // The doubt puts the line in step before the version is asked again.
    model = VersionQuery(rs);
    if (rs.linkState == -1 || rs.unitSilent) break;
    protocol = protocol_of(model);
    if (model != -1) return true;
  }
  rs.versionPending = false;
  if (rs.linkState != -1) op().SilentFailure("КОР не отвечает");
  return false;
}

int ReadAxisTable(CRs232& rs) {
  uint8_t req[8];
  build_command_frame(req, 0x04, 0x04, 0x04, 0x04);
  // The memory carries no checksum and a spoilt byte would skew every
  // coordinate of the transfer: two reads must agree (a third settles it).
  constexpr int kAttempts = 3;
  std::vector<std::vector<uint8_t>> reads;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!Send(rs, req, 8)) {
      if (rs.unitSilent) ShowMessage("Выберите в меню 'Режим обмена с ПК' \nи проверьте скорость передачи", Icon::Warning);
      return 0;
    }
    std::vector<uint8_t> image(4096, 0);
    unsigned got = ReadAnswer(rs, image.data(), 4096, kAxisTableWait, 4096);
    if (rs.lateVersion) return 0;  // the chooser asks the version again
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
  return WriteAcknowledged(rs, frame, kHeaderFrameSize, Resync::Allowed);
}

bool WriteBlock(CRs232& rs, uint8_t kind, uint8_t block, const uint8_t data[132]) {
  uint8_t frame[kBlockFrameSize];
  build_block_frame(frame, kind, uint8_t(app().slotIndex), block, data);
  // The blocks continue the sequence the header began.
  if (WriteAcknowledged(rs, frame, kBlockFrameSize, Resync::Never)) return true;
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
    if (WriteRequest(rs, req, 8, Resync::Never) == -1) {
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
