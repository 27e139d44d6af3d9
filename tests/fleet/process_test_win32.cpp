// Windows' own rules for the programs a fleet run starts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "app/cp1251.h"
#include "app/file_system.h"
#include "fleet/process.h"
#include "support/temp_dir.h"

namespace kor::fleet {
namespace {

class PathScope {
 public:
  explicit PathScope(const std::string& path) {
    const wchar_t* p = _wgetenv(L"PATH");
    old_ = p ? p : L"";
    _wputenv_s(L"PATH", cp1251_to_wide(path).c_str());
  }
  ~PathScope() { _wputenv_s(L"PATH", old_.c_str()); }

 private:
  std::wstring old_;
};

// git.exe beside the program and in the current folder is never the one run:
// only PATH's absolute folders are searched.
TEST(FindOnPath, NeverTheCurrentFolderNorTheProgramsOwn) {
  test::TempDir dir;
  for (const char* f : {"bin", "here", "rel"}) fsys::make_dirs(dir.file(f).c_str());
  dir.write("bin\\git.exe", "real");
  dir.write("here\\git.exe", "planted");
  dir.write("rel\\git.exe", "relative");
  const std::string beside = fsys::join(fsys::parent_folder(self_program()), "git.exe");
  const bool planted =
      CopyFileW(cp1251_to_wide(dir.file("here\\git.exe")).c_str(), cp1251_to_wide(beside).c_str(), TRUE) != 0;
  ASSERT_TRUE(fsys::set_current_dir(dir.file("here").c_str()));
  {
    PathScope path(std::string("rel;.;;") + dir.file("bin"));
    EXPECT_EQ(find_on_path("git"), dir.file("bin\\git.exe"));
  }
  {
    PathScope path("rel;.;");
    EXPECT_EQ(find_on_path("git"), "");
  }
  if (planted) DeleteFileW(cp1251_to_wide(beside).c_str());
}

// More children than one wait takes (64): each is waited for, none lost.
TEST(WaitAny, MoreThanSixtyFourChildren) {
  test::TempDir dir;
  std::vector<Child> running;
  const std::string self = self_program();
  for (int i = 0; i < 70; ++i) {
    Child c;
    std::string why;
    // This test program, running none of its tests: a child that ends at once.
    ASSERT_TRUE(start_process({self, "--gtest_filter=-*"}, dir.file("out" + std::to_string(i)), "", c, why)) << why;
    running.push_back(c);
  }
  std::set<int64_t> ended;
  while (!running.empty()) {
    int status = -1;
    const int k = wait_any(running, status);
    ASSERT_GE(k, 0) << running.size() << " still running";
    EXPECT_EQ(status, 0);
    ended.insert(running[size_t(k)].id);
    running.erase(running.begin() + k);
  }
  EXPECT_EQ(ended.size(), 70u);
}

}  // namespace
}  // namespace kor::fleet
