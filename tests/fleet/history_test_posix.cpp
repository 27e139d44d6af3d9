/*
 * Drives History against real git repositories in temporary folders, using a shell helper that
 * runs git free of the machine's configuration. The fixture's made() gives a test a prepared
 * history holding one committed unit. The tests cover which folders prepare and open refuse or
 * take on, recovery of units/, isolation from the caller's git variables, crafted unsafe commits,
 * option-like revisions, and plain relative names.
 */
#include "fleet/history.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

#include "app/file_system.h"
#include "support/temp_dir.h"

namespace kor::fleet {
namespace {

using test::TempDir;

// The test's own git, with no configuration of the machine's.
std::string sh(const std::string& cmd) {
  // Returns the command's standard output, or an empty string if the shell cannot start; trailing
  // newlines are stripped so that hashes compare exactly.
  std::string out;
  if (FILE* p = popen(("export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null; " + cmd).c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set in this process too, so the git that History starts also ignores the machine's
    // configuration.
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    fsys::make_dirs(scratch().c_str());
  }
  void TearDown() override {
    // Unset here as well as in the test, so a test stopped by a failed assertion leaves none of
    // them for the next one.
    for (const char* v : {"GIT_DIR", "GIT_INDEX_FILE", "GIT_WORK_TREE", "GIT_CONFIG_NOSYSTEM", "GIT_CONFIG_GLOBAL"})
      unsetenv(v);
  }
  std::string scratch() const { return tmp.file("scratch"); }
  std::string hist() const { return tmp.file("hist"); }
  // A history of ours with one commit of unit a.
  void made(History& h) {
    std::string why;
    ASSERT_TRUE(h.prepare(why)) << why;
    fsys::make_dirs((hist() + "/units/a").c_str());
    tmp.write("hist/units/a/backup.ini", "[backup]\n");
    ASSERT_TRUE(h.commit_unit("a", "unit a: first backup\n", why)) << why;
  }
  TempDir tmp;
};

// Three folders must be refused by both prepare and open: a data folder, a repository with its own
// tracked and untracked files, and one with the history's line-end rule but a README beside
// units/.
TEST_F(HistoryTest, AFolderHoldingAnythingButAHistoryOfOursIsRefusedUntouched) {
  // The data folder named as the history: its files and a unit's data folder.
  fsys::make_dirs(tmp.file("data/units/a").c_str());
  fsys::make_dirs(tmp.file("data/kor_programs").c_str());
  tmp.write("data/units/a/x.txt", "unit data");
  tmp.write("data/kor_programs/p.txt", "program");
  // Someone's own repository, with a file it does not track.
  sh("git init -q " + tmp.file("repo") + " && cd " + tmp.file("repo") +
     " && mkdir units && echo t >t && echo u >units/u && git add t && git -c user.name=x -c user.email=y commit -qm m");
  // One with the line-end rule an earlier KorSync wrote, yet a file of its own beside units/.
  sh("git init -q " + tmp.file("near") + " && cd " + tmp.file("near") +
     " && echo '* -text' >.git/info/attributes && mkdir units && echo u >units/u && echo r >README");
  for (const char* dir : {"data", "repo", "near"}) {
    History h(tmp.file(dir), scratch());
    std::string why;
    EXPECT_FALSE(h.prepare(why)) << dir;
    EXPECT_NE(why.find("не история KorSync"), std::string::npos) << why;
    EXPECT_FALSE(h.open(why)) << dir;
  }
  // Nothing was written: data still has no .git, and repo's untracked units/ is still untracked,
  // as its status line shows.
  EXPECT_EQ(tmp.read("data/units/a/x.txt"), "unit data");
  EXPECT_EQ(tmp.read("data/kor_programs/p.txt"), "program");
  EXPECT_FALSE(tmp.exists("data/.git"));
  EXPECT_EQ(tmp.read("repo/units/u"), "u\n");
  EXPECT_EQ(sh("git -C " + tmp.file("repo") + " status --porcelain"), "?? units/");
}

// prepare on an existing history removes untracked files under units/ and restores changed tracked
// files to the last commit, yet leaves files elsewhere in the work tree alone.
TEST_F(HistoryTest, AnEmptyFolderBecomesOursAndRecoveryTouchesOnlyUnits) {
  History h(hist(), scratch());
  made(h);
  std::string why;
  EXPECT_TRUE(tmp.exists(std::string("hist/.git/") + kHistoryMarker));
  EXPECT_TRUE(h.open(why)) << why;
  // What a killed run leaves in units/, and a file of the operator's beside them.
  tmp.write("hist/units/a/half.txt", "half");
  tmp.write("hist/units/a/backup.ini", "changed");
  tmp.write("hist/notes.txt", "mine");
  History again(hist(), scratch());
  ASSERT_TRUE(again.prepare(why)) << why;
  EXPECT_FALSE(tmp.exists("hist/units/a/half.txt"));
  EXPECT_EQ(tmp.read("hist/units/a/backup.ini"), "[backup]\n");
  EXPECT_EQ(tmp.read("hist/notes.txt"), "mine");
  // One an earlier KorSync made, without the marker: taken on and marked.
  sh("git init -q " + tmp.file("earlier") + " && cd " + tmp.file("earlier") +
     " && echo '* -text' >.git/info/attributes && mkdir units && echo u >units/u && git add units" +
     " && git -c user.name=x -c user.email=y commit -qm m");
  // A repository with the line-end rule and only units/, but no marker, is accepted and gets the
  // marker; its files stay as they were.
  History earlier(tmp.file("earlier"), scratch());
  EXPECT_TRUE(earlier.prepare(why)) << why;
  EXPECT_TRUE(tmp.exists(std::string("earlier/.git/") + kHistoryMarker));
  EXPECT_EQ(tmp.read("earlier/units/u"), "u\n");
  // A run killed between git init and the marker: taken on.
  sh("git init -q " + tmp.file("fresh"));
  History fresh(tmp.file("fresh"), scratch());
  EXPECT_TRUE(fresh.prepare(why)) << why;
}

TEST_F(HistoryTest, GitsRepositoryVariablesOfTheCallerAreNotInherited) {
  const std::string other = tmp.file("other");
  sh("git init -q " + other + " && cd " + other + " && echo t >t && git add t && git -c user.name=x -c user.email=y commit -qm m");
  const std::string before = sh("git -C " + other + " rev-parse HEAD");
  // As a hook or an exporting shell has them.
  setenv("GIT_DIR", (other + "/.git").c_str(), 1);
  setenv("GIT_INDEX_FILE", (other + "/.git/index").c_str(), 1);
  setenv("GIT_WORK_TREE", other.c_str(), 1);
  History h(hist(), scratch());
  made(h);
  unsetenv("GIT_DIR");
  unsetenv("GIT_INDEX_FILE");
  unsetenv("GIT_WORK_TREE");
  EXPECT_EQ(sh("git -C " + other + " rev-parse HEAD"), before);
  EXPECT_EQ(sh("git -C " + other + " status --porcelain"), "");
  EXPECT_EQ(sh("git -C " + hist() + " log --format=%s"), "unit a: first backup");
  EXPECT_EQ(sh("git -C " + hist() + " ls-files"), "units/a/backup.ini");
}

// A commit whose unit folder holds the entry `bad` (a tree of one file x when
// sub), as a shared remote may bring it.
std::string crafted(const std::string& repo, const std::string& bad, bool sub, const char* mode = "100644") {
  // Uses plumbing alone (hash-object, mktree, commit-tree), so no work tree or branch changes and
  // the returned hash is the only handle on the commit.
  const std::string g = "cd " + repo + " && ";
  const std::string blob = sh(g + "printf evil | git hash-object -w --stdin");
  const std::string ini = sh(g + "printf '[backup]' | git hash-object -w --stdin");
  std::string entry = std::string(mode) + " blob " + blob + "\t" + bad;
  // With sub, bad names a tree holding a tree named ".." that holds x, so the path reads
  // units/a/<bad>/../x.
  if (sub) {
    const std::string x = sh(g + "printf '100644 blob " + blob + "\\tx\\n' | git mktree");
    const std::string up = sh(g + "printf '040000 tree " + x + "\\t..\\n' | git mktree");
    entry = "040000 tree " + up + "\t" + bad;
  }
  // printf expands the \t and \n escapes, and any backslash escape in bad too, so a doubled
  // backslash in bad reaches git as a single one.
  const std::string a = sh(g + "printf '100644 blob " + ini + "\\tbackup.ini\\n" + entry + "\\n' | git mktree");
  const std::string units = sh(g + "printf '040000 tree " + a + "\\ta\\n' | git mktree");
  const std::string root = sh(g + "printf '040000 tree " + units + "\\tunits\\n' | git mktree");
  return sh(g + "git -c user.name=x -c user.email=y commit-tree -m crafted " + root);
}

// For each crafted commit, unit_at must fail, name the offending path, and create nothing at the
// target, beside the history or inside it; HEAD still extracts afterwards.
TEST_F(HistoryTest, AUnitFolderNamingAnythingButPlainFilesInsideItIsRefusedWithNothingWritten) {
  History h(hist(), scratch());
  made(h);
  struct Case {
    std::string entry;
    bool sub;
    const char* mode;
    std::string named;
  } cases[] = {
      {"..", true, "100644", "units/a/../../x"},  // units/a/../../x: beside the history
      {"..", false, "100644", "units/a/.."},
      {"a\\\\b", false, "100644", "units/a/a\\b"},  // printf's own escape first
      {"c:x", false, "100644", "units/a/c:x"},
      {"link", false, "120000", "units/a/link"},
  };
  for (const Case& c : cases) {
    const std::string commit = crafted(hist(), c.entry, c.sub, c.mode);
    ASSERT_EQ(commit.size(), 40u) << c.entry;
    std::string why;
    EXPECT_FALSE(h.unit_at(commit, "a", tmp.file("out/a"), why)) << c.entry;
    EXPECT_NE(why.find(c.named), std::string::npos) << why;
    EXPECT_FALSE(tmp.exists("out")) << c.entry;
    EXPECT_FALSE(tmp.exists("x")) << c.entry;
    EXPECT_FALSE(tmp.exists("hist/x")) << c.entry;
  }
  std::string why;
  EXPECT_TRUE(h.unit_at("HEAD", "a", tmp.file("out/a"), why)) << why;
  EXPECT_EQ(tmp.read("out/a/backup.ini"), "[backup]\n");
}

// A revision such as --output=FILE would be read by git diff as an option that writes a file;
// every call must fail and the file must not appear.
TEST_F(HistoryTest, ARevisionIsNeverTakenAsAnOption) {
  History h(hist(), scratch());
  made(h);
  const std::string file = tmp.file("written");
  const std::string rev = "--output=" + file;
  std::string why, out;
  std::vector<History::Entry> log;
  EXPECT_FALSE(h.resolve(rev, out, why));
  EXPECT_FALSE(h.diff(rev, "HEAD", {"units/a"}, false, out, why));
  EXPECT_FALSE(h.diff("HEAD", rev, {"units/a"}, true, out, why));
  EXPECT_FALSE(h.file_at(rev, "units/a/backup.ini", out, why));
  EXPECT_FALSE(h.unit_log("a", rev, 2, "", log, why));
  EXPECT_FALSE(h.unit_at(rev, "a", tmp.file("out"), why));
  EXPECT_FALSE(tmp.exists("written"));
}

// Dots inside a name are fine; empty names, absolute paths, doubled or trailing slashes, . and ..
// parts, backslashes, drive letters and control characters are not.
TEST(HistoryNames, OnlyPlainRelativeNamesAreTaken) {
  for (const char* ok : {"backup.ini", "kor_programs/kor_program_005.txt", "a..b", ".hidden"})
    EXPECT_TRUE(plain_relative_name(ok)) << ok;
  for (const char* bad : {"", "/etc/x", "a//b", "a/", "./a", "a/../b", "..", "a\\b", "C:x", "a\x01"})
    EXPECT_FALSE(plain_relative_name(bad)) << bad;
}

}  // namespace
}  // namespace kor::fleet
