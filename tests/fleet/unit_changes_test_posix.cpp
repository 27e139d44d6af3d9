#include <gtest/gtest.h>

#include <cstdlib>

#include "fleet/history.h"
#include "support/temp_dir.h"

namespace kor::fleet {
namespace {

class UnitChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    hist = dir.file("hist");
    scratch = dir.file("scratch");
    ASSERT_EQ(sh("mkdir -p " + scratch + " && git init -q " + hist + " && touch " + hist + "/.git/" + kHistoryMarker), 0);
  }
  // One walk of the history at hist.
  bool changes(UnitChanges& out, std::string& why, const std::string& at = "") {
    History h(at.empty() ? hist : at, scratch);
    return h.unit_changes(out, why);
  }
  void TearDown() override { unsetenv("GIT_DIR"); }
  static int sh(const std::string& cmd) { return std::system(cmd.c_str()); }
  // Writes the files (path=content), commits them at `when` with the message.
  void commit(const std::vector<std::string>& files, const std::string& message, long long when,
              const std::string& repo = "") {
    const std::string r = repo.empty() ? hist : repo;
    for (const std::string& f : files) {
      const size_t eq = f.find('=');
      const std::string path = r + "/" + f.substr(0, eq);
      ASSERT_EQ(sh("mkdir -p \"$(dirname '" + path + "')\" && printf '%s' '" + f.substr(eq + 1) + "' >'" + path + "'"), 0);
    }
    const std::string date = "@" + std::to_string(when) + " +0000";
    ASSERT_EQ(sh("cd " + r + " && git add -A && GIT_AUTHOR_DATE='" + date + "' GIT_COMMITTER_DATE='" + date +
                 "' git -c user.name=t -c user.email=t@t commit -q -F - <<'EOF'\n" + message + "\nEOF"),
              0);
  }
  test::TempDir dir;
  std::string hist, scratch;
};

std::vector<std::string> subjects(const std::vector<UnitChange>& list) {
  std::vector<std::string> s;
  for (const UnitChange& c : list) s.push_back(c.subject);
  return s;
}

TEST_F(UnitChangesTest, NoHistoryAndNoCommitHaveNoChanges) {
  UnitChanges ch;
  std::string why;
  EXPECT_TRUE(changes(ch, why, dir.file("none"))) << why;
  EXPECT_TRUE(ch.empty());
  EXPECT_TRUE(changes(ch, why)) << why;
  EXPECT_TRUE(ch.empty());
}

// One walk gives each unit its own commits, newest first, by the unit its
// message names; a commit naming none, or no name a unit may have, is nobody's.
TEST_F(UnitChangesTest, EachUnitGetsTheCommitsThatNameIt) {
  commit({"units/a/x=1"}, "unit a: first backup\n\nUnit: a\nUnit-Version: 461 V1.07\nKorSync: 1", 1000);
  commit({"units/b/y=1"}, "unit b: first backup\n\nUnit: b\nAdapter: -", 1500);
  commit({"units/a/x=2"}, "unit a: program 005 changed\n\nUnit: a\nUnit-Version: 461 V1.08", 2000);
  commit({"README=x"}, "not a unit's", 3000);
  commit({"units/c/y=2"}, "unit ../c: x\n\nUnit: ../c", 3500);
  // By hand, without trailers: the subject names it. A subject in UTF-8 comes out in the program's code page.
  commit({"units/b/y=2"}, "unit b: \xd0\xbf\xd0\xb0\xd1\x80\xd0\xb0\xd0\xbc\xd0\xb5\xd1\x82\xd1\x80", 4000);
  UnitChanges ch;
  std::string why;
  ASSERT_TRUE(changes(ch, why)) << why;
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(subjects(ch["a"]), (std::vector<std::string>{"unit a: program 005 changed", "unit a: first backup"}));
  EXPECT_EQ(ch["a"][0].time, 2000);
  EXPECT_EQ(ch["a"][0].unitVersion, "461 V1.08");
  EXPECT_EQ(ch["a"][1].unitVersion, "461 V1.07");
  EXPECT_EQ(ch["a"][0].commit.size(), 40u);
  EXPECT_EQ(subjects(ch["b"]), (std::vector<std::string>{"unit b: \xef\xe0\xf0\xe0\xec\xe5\xf2\xf0", "unit b: first backup"}));
  EXPECT_EQ(ch["b"][0].unitVersion, "");
}

// A shell or hook that set GIT_DIR must not make us read another repository,
// nor have its variables taken from the rest of the program.
TEST_F(UnitChangesTest, GitDirOfTheCallerIsNotFollowed) {
  commit({"units/a/x=1"}, "unit a: first backup", 1000);
  const std::string other = dir.file("other");
  ASSERT_EQ(sh("git init -q " + other), 0);
  commit({"units/intruder/x=1"}, "unit intruder: first backup", 1000, other);
  setenv("GIT_DIR", (other + "/.git").c_str(), 1);
  UnitChanges ch;
  std::string why;
  ASSERT_TRUE(changes(ch, why)) << why;
  EXPECT_EQ(ch.count("intruder"), 0u);
  EXPECT_EQ(ch.count("a"), 1u);
  ASSERT_NE(std::getenv("GIT_DIR"), nullptr);
  EXPECT_EQ(std::string(std::getenv("GIT_DIR")), other + "/.git");
}

}  // namespace
}  // namespace kor::fleet
