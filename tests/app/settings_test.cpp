/*
 * Tests the app's settings file: each test points the settings store at a file in a temporary
 * folder, writes values through the Write… functions or by hand, and checks what the Read…
 * functions leave in app(). A stored value that fails its check leaves app() as it was, so each
 * test sets a known value first. Hand-written files keep their other sections and comments when
 * written, and a file that exists but cannot be read is reported once and never written over. The
 * fixture resets app state on both sides of each test, so tests do not see each other's values.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/app_state.h"
#include "app/file_system.h"
#include "support/recorder.h"
#include "support/temp_dir.h"

namespace kor {
namespace {

// SetUp resets the state before naming the file, so no read can use a leftover value. TearDown
// names no file again before the temporary folder goes, so later tests never write into a removed
// folder.
class IniSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    file = dir.file("cfg/settings.ini");
    set_settings_file(file);
  }
  void TearDown() override {
    set_settings_file("");
    reset_app_state();
  }
  test::TempDir dir;
  std::string file;
};

TEST_F(IniSettings, OnlyEverydaySpeedsAreRestored) {
  struct Case {
    int stored;
    int used;
  } cases[] = {{115200, 115200}, {200000, 200000}, {2000000, 200000}, {9600, 200000}};
  for (const Case& c : cases) {
    // Set anew on every pass, so a refused value shows as 200000 and not as the previous case's
    // speed.
    app().speed = 200000;
    WriteSpeedSetting(c.stored);
    ReadSpeedSetting();
    EXPECT_EQ(app().speed, c.used) << c.stored;
  }
}

TEST_F(IniSettings, DataFolderRoundTripAndDefaults) {
  std::strcpy(app().dataFolder, "/start");
  ReadDataFolderSetting();  // no file yet
  EXPECT_STREQ(app().dataFolder, "/start");
  // With no file the speed is 200000 afterwards.
  ReadSpeedSetting();
  EXPECT_EQ(app().speed, 200000);

  WriteDataFolderSetting("/data/kor files");
  WriteSpeedSetting(115200);
  ReadDataFolderSetting();
  EXPECT_STREQ(app().dataFolder, "/data/kor files");
  // "/data/kor files" is 15 characters, so the size key holds 16, which is the length plus one;
  // "/d" below gives 3 the same way. The section header is written first when the file is new.
  EXPECT_EQ(dir.read("cfg/settings.ini"),
            "[Korsync]\nm_path=/data/kor files\nm_path size in bytes=16\nbdrate=115200\n");
}

TEST_F(IniSettings, HandWrittenFileIsReadAndKeptOnWrite) {
  // bdrate under [Other] must not count; the one under [Korsync] has spaces around both key and
  // value, which are trimmed.
  dir.write("hand.ini",
            "; mine\n[Other]\nbdrate=115200\n\n[Korsync]\n  bdrate = 115200 \nm_path=\n\n[Tail]\nx=1\n");
  set_settings_file(dir.file("hand.ini"));
  std::strcpy(app().dataFolder, "/start");
  ReadSpeedSetting();
  EXPECT_EQ(app().speed, 115200);
  ReadDataFolderSetting();  // an empty m_path names no folder
  EXPECT_STREQ(app().dataFolder, "/start");
  WriteSpeedSetting(200000);
  WriteDataFolderSetting("/d");
  // The comment, the other sections and the blank line before [Tail] stay. bdrate is rewritten
  // where it stood without its spaces, m_path is replaced in place, and the size key follows it.
  EXPECT_EQ(dir.read("hand.ini"),
            "; mine\n[Other]\nbdrate=115200\n\n[Korsync]\nbdrate=200000\nm_path=/d\nm_path size in bytes=3\n\n"
            "[Tail]\nx=1\n");
}

// A file that is there but cannot be read is no empty one: said once, and
// nothing written over it.
TEST_F(IniSettings, AFileThatCannotBeReadIsAnErrorAndStaysAsItIs) {
  // A folder where the file should be: the path exists but cannot be read as a file.
  ASSERT_TRUE(fsys::make_dirs(dir.file("cfg/settings.ini/inside").c_str()));
  test::Recorder rec;
  set_operator(&rec);
  char buf[64];
  EXPECT_FALSE(settings_store().ReadText("m_path", buf, sizeof buf));
  WriteSpeedSetting(115200);
  set_operator(nullptr);
  // One message covers both the failed read and the write after it: the write neither reports
  // again nor replaces the folder.
  ASSERT_EQ(rec.silent.size(), 1u);
  EXPECT_NE(rec.silent[0].find("Не удалось прочитать файл настроек"), std::string::npos);
  EXPECT_TRUE(fsys::dir_exists(dir.file("cfg/settings.ini/inside").c_str()));
}

TEST_F(IniSettings, GarbledNumbersAndLongPathsAreIgnored) {
  // "115200x" is refused whole, not read as 115200, and a 300-character m_path is not taken.
  dir.write("bad.ini", "[Korsync]\nbdrate=115200x\nm_path=" + std::string(300, 'a') + "\n");
  set_settings_file(dir.file("bad.ini"));
  std::strcpy(app().dataFolder, "/start");
  ReadSpeedSetting();
  ReadDataFolderSetting();
  EXPECT_EQ(app().speed, 200000);
  EXPECT_STREQ(app().dataFolder, "/start");
}

// The value as stored, trimmed; a URL is not checked here, the readers do that.
TEST_F(IniSettings, PortIsReadFromTheAppsOwnSectionOnly) {
  set_settings_file(dir.file("port.ini"));
  // No file gives an empty port.
  EXPECT_EQ(PortSetting(), "");  // no file
  struct Case {
    std::string file;
    std::string port;
  } cases[] = {
      {"[Korsync]\nfast=1\nlog=/tmp/x.log\n", ""},
      {"[Korsync]\n  port = rfc2217://127.0.0.1:7001 \r\n", "rfc2217://127.0.0.1:7001"},
      {"[Other]\nport=socket://a:1\n[Korsync]\nport=socket://[::1]:4001\n[Tail]\nport=socket://b:2\n",
       "socket://[::1]:4001"},
      {"[Other]\nport=socket://a:1\n", ""},
      {"[Korsync]\nport=\n", ""},
      {"[Korsync]\n;port=socket://a:1\n", ""},
      {"[Korsync]\nport=/dev/ttyUSB1\n", "/dev/ttyUSB1"},
      {"[Korsync]\nport=socket://" + std::string(250, 'a') + ":1\n", ""},  // longer than any port path
  };
  for (const Case& c : cases) {
    dir.write("port.ini", c.file);
    EXPECT_EQ(PortSetting(), c.port) << c.file;
  }
}

TEST_F(IniSettings, StartUpTakesTheCurrentDirectoryAndRegistersNothingHere) {
  // Given the program's own path, the data folder still becomes the current directory, and no
  // settings file is created.
  SettingsStartUp("/opt/korsync/korsync");
  EXPECT_EQ(std::string(app().dataFolder), fsys::current_dir());
  EXPECT_FALSE(app().registeredDefault);
  EXPECT_FALSE(dir.exists("cfg/settings.ini"));
}

}  // namespace
}  // namespace kor
