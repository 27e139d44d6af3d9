#include <gtest/gtest.h>

#include "fleet/fleet_run.h"

namespace kor::fleet {
namespace {

TEST(Push, UnitsOfPathsTakesEachUnitOnceAndOnlyUnitFolders) {
  EXPECT_EQ(units_of_paths({"units/a/backup.ini", "units/b/kor_programs/kor_program_005.txt", "units/a/params.txt",
                            "", "README", "unitsx/c/f", "units/d"}),
            (std::vector<std::string>{"a", "b", "d"}));
}

// Which commits may be put after the remote's: the fleet is {a, b}.
TEST(Push, RebaseIsRefusedWhenTheFleetsOverlap) {
  const std::vector<std::string> fleet = {"a", "b"};
  struct Case {
    std::vector<std::string> theirs, ours;
    const char* refusal;  // a part of it, "" for none
  } cases[] = {
      {{"c", "d"}, {"a", "b"}, ""},
      {{}, {"a"}, ""},
      {{"c"}, {}, ""},
      // Another PC backs up a as well.
      {{"c", "a"}, {"b"}, "КОР a есть и в другом fleet-файле"},
      {{"a"}, {}, "КОР a есть и в другом fleet-файле"},
      // A commit here for a unit this fleet no longer names.
      {{"c"}, {"b", "e"}, "КОР e, которого нет в этом fleet-файле"},
  };
  for (const Case& c : cases) {
    const std::string r = rebase_refusal(fleet, c.theirs, c.ours);
    if (!*c.refusal)
      EXPECT_EQ(r, "") << c.theirs.size() << " " << c.ours.size();
    else
      EXPECT_NE(r.find(c.refusal), std::string::npos) << r;
  }
}

}  // namespace
}  // namespace kor::fleet
