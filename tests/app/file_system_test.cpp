#include "app/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/exchange_log.h"
#include "support/full_disk.h"
#include "support/temp_dir.h"

namespace kor {
namespace {

using test::FailingWrites;
using test::TempDir;

std::set<std::string> names_in(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  return names;
}

// The new bytes whole, or the old file as it was; never a temporary beside it.
TEST(ReplaceFile, GivesTheNewBytesWholeOrLeavesTheOldFile) {
  std::string old(5000, '\0'), fresh(9000, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = char(i * 13);
  for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = char(i * 31 + 1);
  struct Case {
    const char* name;
    bool existed, fails;
  };
  for (const Case& c : {Case{"new file", false, false}, Case{"new file, disk full", false, true},
                        Case{"over a file", true, false}, Case{"over a file, disk full", true, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.existed) dir.write("kor_eeprom.koreep", old);
    std::optional<FailingWrites> fault;
    if (c.fails) fault.emplace("kor_eeprom");
    const bool ok = fsys::replace_file(dir.file("kor_eeprom.koreep").c_str(),
                                       reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size());
    EXPECT_EQ(ok, !c.fails);
    const bool there = c.existed || !c.fails;
    EXPECT_EQ(names_in(dir), there ? std::set<std::string>{"kor_eeprom.koreep"} : std::set<std::string>{});
    if (there) {
      EXPECT_EQ(dir.read("kor_eeprom.koreep"), c.fails ? old : fresh);
    }
  }
}

// What killed saves left beside the file goes with the next save, however many.
TEST(ReplaceFile, TakesAwayTheTemporariesOfKilledSaves) {
  TempDir dir;
  dir.write("x.ini", "old");
  for (int k = 0; k < 100; ++k) dir.write("x.ini.tmp" + (k ? std::to_string(k) : std::string()), "half");
  const std::string fresh = "new";
  ASSERT_TRUE(fsys::replace_file(dir.file("x.ini").c_str(), reinterpret_cast<const uint8_t*>(fresh.data()), 3));
  EXPECT_EQ(names_in(dir), std::set<std::string>{"x.ini"});
  EXPECT_EQ(dir.read("x.ini"), "new");
}

// The exchange log's rotation: the older lines take the place of the oldest
// whole, and the newest go on in the file itself.
TEST(ExchangeLogRotation, OlderLinesReplaceTheOldest) {
  TempDir dir;
  {
    ExchangeLog log(30);  // one line each
    ASSERT_TRUE(log.Open(dir.file("x.log")));
    for (const char* text : {"first", "second", "third"}) log.Line(text);
  }
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"x.log", "x.log.1"}));
  EXPECT_NE(dir.read("x.log.1").find(" second\n"), std::string::npos) << dir.read("x.log.1");
  EXPECT_EQ(dir.read("x.log.1").find("first"), std::string::npos);
  EXPECT_NE(dir.read("x.log").find(" third\n"), std::string::npos);
}

// When the lines can go aside neither way (FILE.1 a folder with something in
// it), the log ends and what it holds is kept.
TEST(ExchangeLogRotation, WhenTheLinesCannotGoAsideTheLogEndsAndKeepsThem) {
  TempDir dir;
  ASSERT_TRUE(fsys::make_dirs(dir.file("x.log.1/x").c_str()));
  {
    ExchangeLog log(200);
    ASSERT_TRUE(log.Open(dir.file("x.log")));
    for (int i = 0; i < 20; ++i) log.Line("line " + std::to_string(i) + std::string(30, '.'));
  }
  const std::string kept = dir.read("x.log");
  EXPECT_NE(kept.find("line 0."), std::string::npos) << kept;
  EXPECT_LE(kept.size(), 200u);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"x.log", "x.log.1"}));
}

// Every file below a folder, '/'-separated whatever the system's separator,
// empty folders left out; removing takes the whole tree.
TEST(FileTree, ListsEveryFileBelowAndRemovesTheWholeTree) {
  TempDir dir;
  const std::string tree = dir.file("tree");
  const std::string deep = fsys::join(fsys::join(tree, "shop 2"), "b");
  ASSERT_TRUE(fsys::make_dirs(deep.c_str()));
  ASSERT_TRUE(fsys::make_dirs(fsys::join(tree, "empty").c_str()));
  for (const std::string& f : {fsys::join(tree, "top.txt"), fsys::join(deep, "lathe 1.txt")}) {
    std::FILE* out = fsys::open_file(f.c_str(), "wb");
    ASSERT_NE(out, nullptr) << f;
    std::fputs("x", out);
    std::fclose(out);
  }
  std::vector<std::string> files;
  ASSERT_TRUE(fsys::list_files(tree, files));
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
            (std::set<std::string>{"top.txt", "shop 2/b/lathe 1.txt"}));
  EXPECT_FALSE(fsys::list_files(dir.file("missing"), files));
  EXPECT_TRUE(fsys::remove_tree(tree));
  EXPECT_EQ(fsys::entry_at(tree.c_str()), fsys::Entry::Missing);
  EXPECT_TRUE(fsys::remove_tree(tree));  // nothing there is nothing left
  EXPECT_TRUE(fsys::dir_exists(fsys::temp_folder().c_str()));
}

}  // namespace
}  // namespace kor
