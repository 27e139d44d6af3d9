// A fleet run: every unit backed up by a korsync of its own, at most N at once,
// and each complete backup that changed committed to the history.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fleet/fleet_file.h"
#include "fleet/history.h"

namespace kor::fleet {

// fleet-status.ini beside the history: per unit its last run, last good
// backup, last failure and why, and the last run's result ("committed",
// "unchanged", "failed"; "" from a run before it was kept).
struct UnitStatus {
  std::string lastRun, lastGood, lastFailure, why, lastResult;
};
using StatusFile = std::map<std::string, UnitStatus>;
// started: when the run that wrote it began ("" for none).
bool read_status(const std::string& path, StatusFile& out, std::string* started = nullptr);  // a missing file is an empty one
bool write_status(const std::string& path, const StatusFile& s, const std::string& started);
// A status time, local "YYYY-MM-DD HH:MM:SS", in seconds; -1 when it is not that.
long long status_seconds(const std::string& t);
// The start of the last run as it marked it in the history's lock file, ""
// when none is known or a run holds the file now.
std::string last_run_started(const std::string& history);
std::string status_file_of(const std::string& history);
// history = DIR in the settings, else kor_history in the data folder; absolute.
std::string history_folder(const std::string& dataFolder);
// "2026-12-13 15:02:11"
std::string now_text();

struct RunOptions {
  std::string korsync;                    // the program a unit's backup runs
  std::vector<std::string> childOptions;  // global options each unit's korsync gets (--fleet, --config)
  std::string history;                    // the repository
  int jobs = 0;                           // 0: all at once
  bool accept = false;                    // a unit answering as another is taken as replaced
  std::string remote;                     // history-remote from the settings ("": the repository's own, if any)
  std::vector<std::string> fleetUnits;    // every unit of the fleet file, not only those backed up
};

// The push after a run's commits.
using PushOutcome = History::Push;

struct UnitOutcome {
  std::string name;
  bool ok = false;
  std::string result;  // "committed", "unchanged", "failed"
  std::string why;     // for a failure
  std::string subject; // for a commit
  int items = -1;
  std::string changed;  // "first", "-", or the number of changed items
  double seconds = 0;
  double cpuSeconds = -1;  // of the unit's korsync; -1: not known
  long long peakKb = -1;   // its peak memory
};

// Runs the units; false with fatal (the history cannot be used, nothing ran)
// when the run could not start. Lines of progress go to say. statusFault: the
// status file that could not be written ("" when it was).
bool run_fleet_backup(const std::vector<FleetUnit>& units, const RunOptions& o,
                      const std::function<void(const std::string&)>& say, std::vector<UnitOutcome>& outcomes,
                      PushOutcome& push, std::string& fatal, std::string& statusFault);

// history-remote = URL in the settings, or "".
std::string history_remote();

// Units' folders ("units/NAME/...") -> the unit names, each once, in order.
std::vector<std::string> units_of_paths(const std::vector<std::string>& paths);
// Why commits touching `theirs` (the remote's, not yet here) and `ours` (here,
// not yet there) may not be put one after the other: a unit of this fleet
// that the remote has commits for (named in another fleet too), or a commit of
// ours for a unit not in this fleet. "" when they may.
std::string rebase_refusal(const std::vector<std::string>& fleet, const std::vector<std::string>& theirs,
                           const std::vector<std::string>& ours);

// The unit's port as a fleet run finds it: the resolved one or "не найден".
std::string resolved_port_text(const FleetUnit& u);

}  // namespace kor::fleet
