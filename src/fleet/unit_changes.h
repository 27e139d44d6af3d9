// Every unit's changes in the history, from one walk of it: what the fleet's
// index page needs (each unit's last change, its recent ones) without a git
// per unit and revision.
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

// One `git log` of the history's commits, each the unit's its `Unit:` trailer
// names (every commit of fleet backup has one; else a subject "unit NAME: ..."):
// no tree is compared, which on a long history costs several times the walk
// itself. scratch takes git's output. A history not made yet, or with no commit
// yet, has no changes. False with why when git cannot be run or fails.
bool read_unit_changes(const std::string& history, const std::string& scratch, UnitChanges& out, std::string& why);

// The walk's output as read_unit_changes asks git for it, into changes.
void parse_unit_changes(const std::string& log, UnitChanges& out);

// Git's repository variables (GIT_DIR and the like, set for hooks or by a
// shell) would point our git at another repository: gone from this process,
// so from every git it starts.
void drop_git_repository_environment();

}  // namespace kor::fleet
