// Request-answer primitives: one frame out, a fixed wait, one read of the answer.
#pragma once
#include <cstdint>

#include "link/rs232.h"

namespace kor {

// Fixed waits after each request (ms).
constexpr unsigned kLinkCheckWait = 18;
constexpr unsigned kVersionWait = 30;
constexpr unsigned kAxisTableWait = 750;
constexpr unsigned kBlockReadWait = 40;
constexpr unsigned kBlockWriteWait = 50;
constexpr unsigned kSpeedProbeWait = 100;

constexpr int kModel460 = 460;
constexpr int kModel461 = 461;
constexpr int kModel462 = 462;

// "Связь потеряна, переподключите кабель", and the link is marked lost.
void ReportLinkLost(CRs232& rs);

// How an answer ends, for fast mode.
enum class AnswerEnd {
  Complete,  // with the bytes it needs; any more is another answer (rs.overrun)
  Quiet,     // with the bytes it needs, or more until the line goes quiet
};
// Bytes an answer needs, judged by the got bytes that are in.
using AnswerNeed = unsigned (*)(const uint8_t* buf, unsigned got);

// The answer to the request just written, into buf (at most size bytes). By
// default the fixed wait, then one read. In fast mode the wait ends as soon as
// `want` bytes are in (0: an answer of unknown length, over once the line is
// quiet after its first byte); the fixed wait stays the bound, so an answer that
// does not come, or comes short, is read at the same moment as by default.
// Either way an answer that has not come whole when the wait ends gets one
// adapter latency more (an answer of unknown length: while nothing has come).
// One longer than its request asks for sets rs.overrun and must not be taken;
// that, or one missing or short, leaves rs.doubt for the next request.
// (grace false: none of that latency, for a probe that may find no unit.)
unsigned ReadAnswer(CRs232& rs, uint8_t* buf, unsigned size, unsigned waitMs, unsigned want,
                    AnswerEnd end = AnswerEnd::Complete, AnswerNeed need = nullptr, bool grace = true);
// An answer that failed its own check (CRC, echo, agreement): whatever it
// was, the line may be out of step.
void NoteDoubt(CRs232& rs, bool bytesSeen = false);
// Fast mode's quiet gap: a few characters at the line speed plus what the
// adapter may hold bytes back.
uint64_t quiet_gap_us(int speed, unsigned adapterLatencyMs);

// Whether a request may be preceded by a link check: not where the unit takes
// frames as parts of a longer sequence (a page write's run of pages, flashing).
enum class Resync { Allowed, Never };
// WriteRequest's result when the line could not be put back in step (nothing
// written; rs.unitSilent is set).
constexpr int kNoEcho = -2;

// Writes a request, then waits until it has left the computer. What waits on
// the line is looked at first: any byte there, or a doubt left by an earlier
// exchange, means the line may be out of step, and (where allowed) it is put
// back in step before the request goes (rs.strayBefore says whether bytes
// were waiting). Write's result, or kNoEcho.
int WriteRequest(CRs232& rs, const uint8_t* frame, unsigned n, Resync resync = Resync::Allowed);
// Link checks until the line ends in an echo and stays quiet; what came
// before the echo is dropped. False when no echo ends the line (three checks)
// or the link was lost.
bool Resynchronize(CRs232& rs);

// 0 when the 8-byte answer sums to 365 (the echo of the request), else -1.
// The link check itself puts nothing in step first: it is what opens the line.
int LinkCheck(CRs232& rs);
// The model code (460, 461, 462) or -1; the answer stays in AppState's version buffer.
// No model leaves rs.versionPending: the text may still come.
int VersionQuery(CRs232& rs);
// The version query where nothing else follows to show a late text: with no
// model, the line is watched as long as a link check's answer may take; a
// text that comes means the unit answered late and is asked again.
int SettledVersionQuery(CRs232& rs);
// Decodes the first three characters of a version answer as the unit does.
int decode_model(const char* answer);
// 1 when the axis table was filled from the parameter memory, 0 otherwise.
int ReadAxisTable(CRs232& rs);
bool ReadHeaderBlock(CRs232& rs, uint8_t kind, uint8_t index, uint8_t buf[42]);
bool ReadDataBlock(CRs232& rs, uint8_t kind, uint8_t index, uint8_t block, uint8_t buf[134]);
// Title and slot come from AppState (the download dialog's answer).
bool WriteHeader(CRs232& rs, uint8_t kind, int16_t lines);
bool WriteBlock(CRs232& rs, uint8_t kind, uint8_t block, const uint8_t data[132]);
// The speed the unit answers at (200000, 2000000, 115200) or -1; the port is
// closed again when it returns.
int SpeedProbe();

// Opening sequence: the port must be free, opens AppState's port, checks the
// link. False when the operation must end (already reported where the window
// reports it).
bool BeginDeviceOperation(CRs232& rs);

// Which program protocol a model code selects.
enum class ProgramProtocol { None, Block, Page };
// The version query, and the program protocol it selects. The page transfer
// is chosen only once its first exchange, the axis-table read (done here when
// `confirmPage`), came clean: a doubt there may be a version text come late,
// and the version is asked again. False when the operation must end (reported).
bool ChooseProgramProtocol(CRs232& rs, ProgramProtocol& protocol, int& model, bool confirmPage = true);
// The confirming axis-table read of a page transfer chosen without it (an
// operation that first checks what it was given). `protocol` changes when the
// unit turns out to have answered the version late. False: the operation ends.
bool ConfirmPageTransfer(CRs232& rs, ProgramProtocol& protocol, int& model);
ProgramProtocol protocol_of(int model);
const char* protocol_name(ProgramProtocol p);

}  // namespace kor
