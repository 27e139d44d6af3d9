// Windows' sharing rules for the files the program reads.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "app/file_system.h"
#include "app/settings.h"
#include "support/recorder.h"
#include "support/temp_dir.h"

namespace kor {
namespace {

HANDLE open_as_other(const std::string& path, DWORD share) {
  return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The fleet's units read one fleet file at the same moment: each read shares
// it with the others. A file another holds shared with nobody cannot be read,
// and a settings file in that state is said to be unreadable, not taken as empty.
TEST(ReadSharing, ReadersShareAFileAndAnUnreadableSettingsFileIsAnError) {
  test::TempDir dir;
  dir.write("fleet.ini", "[unit a]\nport = COM5\n");
  HANDLE reader = open_as_other(dir.file("fleet.ini"), FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(fsys::read_file(dir.file("fleet.ini").c_str(), bytes), fsys::ReadResult::Ok);
  EXPECT_EQ(bytes.size(), 21u);
  CloseHandle(reader);

  dir.write("settings.ini", "[Korsync]\nm_path=C:\\KOR\n");
  HANDLE holder = open_as_other(dir.file("settings.ini"), 0);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  test::Recorder rec;
  set_operator(&rec);
  set_settings_file(dir.file("settings.ini"));
  char buf[64];
  EXPECT_FALSE(settings_store().ReadText("m_path", buf, sizeof buf));
  set_settings_file("");
  set_operator(nullptr);
  CloseHandle(holder);
  ASSERT_EQ(rec.silent.size(), 1u);
  EXPECT_EQ(dir.read("settings.ini"), "[Korsync]\nm_path=C:\\KOR\n");
}

}  // namespace
}  // namespace kor
