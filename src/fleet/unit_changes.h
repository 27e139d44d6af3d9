// Every unit's changes in the history, from one walk of it (History::
// unit_changes): what the fleet's index page needs (each unit's last change,
// its recent ones) without a git per unit and revision.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace kor::fleet {

struct UnitChange {
  std::string commit;       // full hash
  long long time = 0;       // committer time, seconds since 1970
  std::string subject;      // code page 1251
  std::string unitVersion;  // the commit's Unit-Version trailer ("461 V1.07"), "" without one
};
// Unit name -> the commits of the unit, newest first.
using UnitChanges = std::map<std::string, std::vector<UnitChange>>;

// The walk's format for git log (History::unit_changes asks for it): each
// commit's hash, committer time and message.
extern const char kUnitChangesFormat[];

// The walk's output, each commit the unit's its `Unit:` trailer names (every
// commit of fleet backup has one; else a subject "unit NAME: ..."), into changes.
void parse_unit_changes(const std::string& log, UnitChanges& out);

}  // namespace kor::fleet
