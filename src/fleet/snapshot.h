// A unit's snapshot in the history: its backup folder's files, and what
// changed between two of them in a person's words.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace kor::fleet {

// '/'-separated path inside the unit's folder -> the file's bytes.
using Snapshot = std::map<std::string, std::string>;

// Every file under dir; false when it cannot be read whole.
bool read_snapshot(const std::string& dir, Snapshot& out);

// What changed, in order: "program 005", "subprogram 012", "parameters (3)",
// "correction +", "unit facts". What changes on every run (the date, the port,
// KorSync's version in backup.ini) and the text views made from the files are
// no change.
std::vector<std::string> snapshot_changes(const Snapshot& before, const Snapshot& after);

// "unit NAME: program 005, parameters (3) changed", or "unit NAME: first backup".
std::string commit_subject(const std::string& name, const std::vector<std::string>& changes, bool first);

// The unit's identity: model, program protocol and version text as its
// backup.ini gives them, and its axis table (each measuring channel's axis and
// number format) as its parameter memory holds it ("" without one).
struct UnitIdentity {
  std::string model, protocol, version, axes;
  bool operator==(const UnitIdentity&) const = default;
};
bool snapshot_identity(const Snapshot& s, UnitIdentity& out);
// "461 V2.15", the version text (a unit that gives no version: its model and protocol).
std::string identity_text(const UnitIdentity& id);
// "адаптер AJ02WA8P отвечает как другой КОР (461 V2.15, было 460 V1.07)"; "порт …" for a unit named by port;
// the axis tables when the rest is the same.
std::string cross_wiring_text(const std::string& reachedBy, bool byAdapter, const UnitIdentity& now,
                              const UnitIdentity& before);

// The commit message: subject, blank line, the trailers.
struct Trailers {
  std::string unit, adapter, port, unitVersion, korsync;
};
std::string commit_message(const std::string& subject, const Trailers& t);

// Text views written beside the backup's files; not part of the backup.
constexpr char kParamsView[] = "params.txt";

}  // namespace kor::fleet
