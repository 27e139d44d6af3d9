// The fleet at a glance: one index page over every unit of the fleet file
// (its verdict, last good backup, last change, its changes of the last 90
// days), with each unit's own page and its last changes page beside it.
#pragma once
#include <string>
#include <vector>

#include "fleet/fleet_file.h"
#include "fleet/fleet_run.h"
#include "fleet/unit_changes.h"

namespace kor::report {

enum class Verdict { Failed, Never, Stale, Changed, UpToDate };  // most urgent first
const char* verdict_key(Verdict v);                              // "failed", ..., "up-to-date"

struct FleetRow {
  std::string name, note, reached;  // reached: the adapter's serial, else the port
  std::string unitVersion;          // model and version as the last commit names them
  Verdict verdict = Verdict::Never;
  std::string verdictText;          // in plain words, with the subject or why
  std::string lastGood;             // "YYYY-MM-DD HH:MM:SS", "" for none
  long long lastGoodAgeHours = -1;
  std::string lastChange, lastChangeSubject, lastChangeCommit;
  std::vector<int> recentDays;  // days ago (0..89) of each change of the last 90 days
  std::string page, changesPage;  // relative to the index, "" when there is none
};

// The rows of the fleet file's units from what the runs recorded and the
// history's changes, at `now` (seconds since 1970).
std::vector<FleetRow> fleet_rows(const std::vector<fleet::FleetUnit>& units, const fleet::StatusFile& status,
                                 const fleet::UnitChanges& changes, long long now, int maxAgeHours);

struct FleetHeader {
  std::string history;  // the folder
  std::string made;     // when, local
  std::string push;     // the history's push state in words
  bool pushOk = true;
  int maxAgeHours = 48;
  // fleet-status.ini older than the last run (it could not write it): the
  // verdicts are an earlier run's; "" when they are the last one's.
  std::string statusStale;
};
std::string fleet_index_page(const std::vector<FleetRow>& rows, const FleetHeader& h);

struct FleetReportOptions {
  std::vector<fleet::FleetUnit> units;
  std::string history, statusFile, out, scratch;
  int maxAgeHours = 48;
  const fleet::PushOutcome* push = nullptr;  // the run's own, when the run makes the pages
};
// The index and the unit pages it links to, into o.out. Each page is written
// whole (beside, then renamed), the unit pages before the index; a unit page
// already made of the same revision is kept. Pages of revisions no longer
// linked are removed after. False with why when the index could not be made
// (the last one stays); unit pages that could not be made, and a status older
// than the last run, are in warnings.
bool make_fleet_report(const FleetReportOptions& o, std::vector<FleetRow>& rows, FleetHeader& header,
                       std::vector<std::string>& warnings, std::string& why);

}  // namespace kor::report
