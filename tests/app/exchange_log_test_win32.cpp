// The exchange log's rotation while another program (a viewer, an editor)
// holds the file open, which keeps Windows from moving it aside.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/exchange_log.h"
#include "support/temp_dir.h"

namespace kor {
namespace {

TEST(ExchangeLogRotation, AFileHeldElsewhereStaysBoundedAndKeepsTheOlderLines) {
  test::TempDir dir;
  const std::string path = dir.file("exchange.log");
  dir.write("exchange.log.1", "older\n");
  constexpr size_t kCap = 1000;
  ExchangeLog log(kCap);
  ASSERT_TRUE(log.Open(path));
  HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // The file cannot be moved while it is held: that is what this test is about.
  ASSERT_FALSE(MoveFileExA(path.c_str(), (path + ".x").c_str(), MOVEFILE_REPLACE_EXISTING));
  for (int i = 0; i < 100; ++i) log.Line("line " + std::to_string(i) + std::string(30, '.'));
  CloseHandle(other);

  const std::string now = dir.read("exchange.log"), older = dir.read("exchange.log.1");
  EXPECT_LE(now.size(), kCap);
  EXPECT_NE(now.find("line 99."), std::string::npos);
  // The lines before the newest are in FILE.1, which was replaced, never just deleted.
  EXPECT_LE(older.size(), kCap);
  EXPECT_EQ(older.find("older"), std::string::npos);
  EXPECT_NE(older.find(" line "), std::string::npos);
  EXPECT_FALSE(dir.exists("exchange.log.1.tmp"));
}

}  // namespace
}  // namespace kor
