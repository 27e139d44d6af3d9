// The whole command line in process: arguments in, exit status and both output
// streams out, against made-up adapters and the simulated unit on virtual time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/adapters.h"
#include "cli/context.h"
#include "app/cp1251.h"
#include "app/file_system.h"
#include "link/overlapped.h"
#include "link/serial_device.h"
#include "sim/sim_overlapped.h"
#include "sim/programs.h"
#include "support/full_disk.h"
#include "support/sim_fixture.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <io.h>
// The Windows runtime's names for the POSIX descriptor calls, so Capture builds unchanged on both
// systems.
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace kor::test {
namespace {

// Literals here are code page 1251, as everywhere; the terminal gets UTF-8.
std::string utf8(const char* text) { return cp1251_to_utf8(text); }

// The result of one in-process run. status is what cli::run returned.
struct Outcome {
  int status = 0;
  std::string out, err;  // UTF-8, as the terminal gets them
};

// Standard output and error into files for the length of one run.
class Capture {
 public:
  // The C streams are flushed before descriptors 1 and 2 are redirected, so text buffered earlier
  // still reaches the real terminal. dup keeps the originals for Finish. Because the descriptors
  // themselves are redirected, stdio and iostream output both land in the temporary files.
  Capture() : out_(std::tmpfile()), err_(std::tmpfile()) {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    dup2(fileno(out_), 1);
    dup2(fileno(err_), 2);
  }
  // The C++ streams are flushed, then the C ones, before the original descriptors return. Text
  // still buffered after that would reach the terminal instead of the capture. Finish must follow
  // every Capture, because until it runs both descriptors stay redirected.
  Outcome Finish(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
    return {status, Slurp(out_), Slurp(err_)};
  }

 private:
  // The file position is at the end after writing, so it is rewound first. Closing a std::tmpfile
  // file also removes it.
  static std::string Slurp(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  }
  std::FILE* out_;
  std::FILE* err_;
  int savedOut_, savedErr_;
};

// An adapter list without hardware. Count reports false when the list is empty. Entry builds an
// FTDI-style id with vendor 0403, product 6001 and serial SER<n>, which the ports command splits
// into its columns. Indexes outside the list are refused.
class FakeAdapters : public AdapterSource {
 public:
  bool Count(int& count) override {
    count = int(ports.size());
    return !ports.empty();
  }
  bool Entry(int n, std::string& id, std::string& port) override {
    if (n < 0 || size_t(n) >= ports.size()) return false;
    id = "FTDIBUS\\VID_0403+PID_6001+SER" + std::to_string(n) + "\\0000";
    port = ports[size_t(n)];
    return true;
  }
  std::vector<std::string> ports;
};

class CommandLine : public SimTest {
 protected:
  // The adapter source is set after the simulation is up and cleared before it is torn down, the
  // reverse order.
  void SetUp() override {
    SimTest::SetUp();
    set_adapter_source(&adapters);
  }
  void TearDown() override {
    set_adapter_source(nullptr);
    SimTest::TearDown();
  }

  // --config and --data point into the temporary folder, so a run never touches the user's own
  // settings or data. argv points into args, which lives until run returns. The Capture is made
  // just before the run, so only the run's output is caught.
  Outcome Korsync(std::vector<std::string> args) {
    args.insert(args.begin(), {"korsync", "--config", dir.file("settings.ini"), "--data", dir.path()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Capture c;
    const int status = cli::run(int(argv.size()), argv.data());
    return c.Finish(status);
  }

  TempDir dir;
  FakeAdapters adapters;
};

#ifdef _WIN32
const char* const kComPort = "COM5";
#else
const char* const kComPort = "/dev/ttyS4";
#endif

TEST_F(CommandLine, ImpossiblePortsAreUsageErrors) {
  for (const char* port : {"COM0", "COM300", "com257", "0", "300", "COM", "COMx", "COM1234", "\\\\.\\COM0",
                           "\\\\.\\COM257", "\\\\.\\COM", "\\\\.\\COMx"}) {
    Outcome r = Korsync({"--port", port, "info"});
    EXPECT_EQ(r.status, 2) << port;
    EXPECT_NE(r.err.find("--port: " + std::string(port) + " is no port"), std::string::npos) << r.err;
    EXPECT_TRUE(frames().empty()) << port;
  }
  // COM1 and com256 are the range ends, accepted in either case, and a bare number counts as well.
  // "ports" needs no unit, so exit 0 shows the name passed the check.
  for (const char* port : {"COM1", "com256", "5"}) EXPECT_EQ(Korsync({"--port", port, "ports"}).status, 0) << port;
  // Network URLs with no port, port 0, no host, or a path after the port.
  for (const char* port : {"rfc2217://", "rfc2217://host", "socket://host:0", "socket://:7001", "rfc2217://h:7001/x"}) {
    Outcome r = Korsync({"--port", port, "info"});
    EXPECT_EQ(r.status, 2) << port;
    EXPECT_NE(r.err.find("is no network port"), std::string::npos) << r.err;
  }
}

TEST_F(CommandLine, NoAdapterAndNoPortSaysWhatToDo) {
  // No stored port and, with the fake list empty, no adapter either.
  app().comPort = 0;
  Outcome r = Korsync({"info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(utf8("подключите адаптер или укажите --port")), std::string::npos) << r.err;
  // A port that is given but cannot be opened is another fault: no such advice.
  driver.faults.missing = true;
  r = Korsync({"--port", "COM9", "info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find(utf8("укажите --port")), std::string::npos) << r.err;
}

// Windows' own device name for a port is that port: the same device opens
// whichever way the operator writes it, and other device paths pass unchanged.
TEST_F(CommandLine, PortNamesOpenTheirDevice) {
  const struct {
    const char* given;
    std::string opened;
  } cases[] = {
      {"COM12", com_device_path(12)},        {"com12", com_device_path(12)},
      {"12", com_device_path(12)},           {"\\\\.\\COM12", com_device_path(12)},
      {"\\\\.\\com12", com_device_path(12)}, {"\\\\.\\COM256", com_device_path(256)},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},      {"\\\\.\\USBSER000", "\\\\.\\USBSER000"},
  };
  for (const auto& c : cases) {
    Outcome r = Korsync({"--port", c.given, "info"});
    EXPECT_EQ(r.status, 0) << c.given << ": " << r.err;
    // lastPath is the device path the driver was last asked to open.
    EXPECT_EQ(driver.lastPath, c.opened) << c.given;
  }
}

// The window's text names no port; the command line's line must, whatever the cause.
TEST_F(CommandLine, APortThatDoesNotOpenIsNamed) {
  const struct {
    const char* given;
    std::string named;
  } cases[] = {{"\\\\.\\COM12", com_device_path(12)}, {"COM9", com_device_path(9)}, {"/dev/ttyUSB7", "/dev/ttyUSB7"}};
  // Both refusals, a missing device and a busy one, must name the device path that was opened, not
  // the form the operator typed.
  for (bool busy : {false, true}) {
    driver.faults.missing = !busy;
    driver.faults.busy = busy;
    for (const auto& c : cases) {
      Outcome r = Korsync({"--port", c.given, "info"});
      EXPECT_EQ(r.status, 1) << c.given;
      EXPECT_NE(r.err.find(utf8("ошибка: Не удалось открыть порт")), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(utf8("(порт ") + c.named + ")\n"), std::string::npos) << r.err;
    }
  }
}

TEST_F(CommandLine, PortsMarksTheAdapterThatWouldBeUsed) {
  adapters.ports = {"COM3", "COM5"};
#ifndef _WIN32
  // Device paths of this system, so the listing's port column matches the platform.
  adapters.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
#endif
  Outcome r = Korsync({"ports"});
  ASSERT_EQ(r.status, 0);
  // The columns come from the fake id: vendor, product and serial, then the port. Without --port
  // the mark is on the second of the two adapters.
  EXPECT_NE(r.out.find("  0403   6001   SER0   " + adapters.ports[0] + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("* 0403   6001   SER1   " + adapters.ports[1] + "\n"), std::string::npos) << r.out;

  // --port names the first adapter: the mark moves with it.
  r = Korsync({"--port", adapters.ports[0], "ports"});
  EXPECT_NE(r.out.find("* 0403   6001   SER0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  0403   6001   SER1"), std::string::npos) << r.out;

  // The JSON form carries the same mark as a "used" flag, plus the port that would be opened.
  r = Korsync({"--json", "ports"});
  ASSERT_EQ(r.status, 0);
  const auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["adapters"].size(), 2u);
  EXPECT_EQ(doc["adapters"][0]["serial"], "SER0");
  EXPECT_EQ(doc["adapters"][0]["used"], false);
  EXPECT_EQ(doc["adapters"][1]["used"], true);
  EXPECT_EQ(doc["adapters"][1]["vid"], "0403");
  EXPECT_EQ(doc["port"], adapters.ports[1]);
}

// A unit of the fleet file is reached through its adapter's serial as the
// adapter list gives it; an adapter not plugged in fails that unit alone, and
// a fault in the fleet file is a usage error naming its line, with nothing sent.
TEST_F(CommandLine, FleetUnitsAreReachedThroughTheirAdapters) {
  // The fake gives serial SER0 to the first entry and SER1 to the second, so unit lathe's SER1
  // reaches /dev/ttyUSB7.
  adapters.ports = {"/dev/ttyUSB3", "/dev/ttyUSB7"};  // SER0, SER1
  dir.write("fleet.ini", "[unit lathe]\nadapter = SER1\n[unit mill]\nadapter = AJ02WA8P\n[unit old]\nport = COM12\n");
  Outcome r = Korsync({"--unit", "lathe", "info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(driver.lastPath, "/dev/ttyUSB7");
  r = Korsync({"--unit", "old", "info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(driver.lastPath, com_device_path(12));
  // The command line's port wins over the unit's.
  r = Korsync({"--unit", "lathe", "--port", "COM9", "info"});
  EXPECT_EQ(driver.lastPath, com_device_path(9));

  // The count of frames sent so far, so the failures below can be shown to send nothing.
  const size_t sent = frames().size();
  r = Korsync({"--unit", "mill", "info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, utf8("ошибка: адаптер AJ02WA8P не найден\n"));
  // An unknown unit name is a usage error (exit 2), not a port failure.
  EXPECT_EQ(Korsync({"--unit", "nobody", "info"}).status, 2);

  r = Korsync({"fleet", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  // An adapter that is not plugged in is listed with the not-found text where the port would be. A
  // unit with a port but no adapter shows "-" in the serial column.
  EXPECT_NE(r.out.find("lathe            SER1         /dev/ttyUSB7"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(utf8("mill             AJ02WA8P     не найден")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("old              -            COM12"), std::string::npos) << r.out;

  dir.write("fleet.ini", "[unit a]\nport = COM3\nspeed = 7\n");
  for (const char* command : {"info", "fleet"}) {
    r = command == std::string("info") ? Korsync({"--unit", "a", "info"}) : Korsync({"fleet", "backup"});
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_EQ(r.err, "korsync: " + dir.file("fleet.ini") + ":3: speed 7 is not an accepted speed\n") << command;
  }
  EXPECT_EQ(frames().size(), sent);
}

// A network port in the settings stands for adapter discovery; --port and a
// fleet unit's port still win, and a value that is no such URL is not used.
TEST_F(CommandLine, AStoredNetworkPortStandsForTheAdapter) {
  adapters.ports = {kComPort};
  // A first run with no stored port records what adapter discovery opens, for the cases that fall
  // back to it.
  ASSERT_EQ(Korsync({"info"}).status, 0);
  const std::string adapter = driver.lastPath;
  dir.write("fleet.ini", "[unit old]\nport = COM12\n");
  const struct {
    const char* stored;
    std::vector<std::string> args;
    std::string opened;
  } cases[] = {
      {"rfc2217://127.0.0.1:7001", {"info"}, "rfc2217://127.0.0.1:7001"},
      {"socket://[::1]:4001", {"info"}, "socket://[::1]:4001"},
      {"rfc2217://127.0.0.1:7001", {"--port", "COM9", "info"}, com_device_path(9)},
      {"rfc2217://127.0.0.1:7001", {"--unit", "old", "info"}, com_device_path(12)},
      {"rfc2217://127.0.0.1", {"info"}, adapter},
      {"/dev/ttyUSB1", {"info"}, adapter},
      {"", {"info"}, adapter},
  };
  for (const auto& c : cases) {
    dir.write("settings.ini", std::string("[Korsync]\nport=") + c.stored + "\n");
    // App state outlives each in-process run, so without this reset the previous case's port would
    // be opened again.
    app().portPath[0] = 0;  // as in a new process
    app().comPort = 0;
    Outcome r = Korsync(c.args);
    EXPECT_EQ(r.status, 0) << c.stored << " " << c.args[0] << ": " << r.err;
    EXPECT_EQ(driver.lastPath, c.opened) << c.stored << " " << c.args[0];
  }
}

TEST_F(CommandLine, HelpShowsPositionalsSpeedsAndCommandsInOrder) {
  struct Case {
    std::vector<std::string> command;
    std::string usage;
  } cases[] = {
      {{"params", "edit"}, "params edit [OPTIONS] FILE GROUP ROW [VALUE]"},
      {{"params", "show"}, "params show [OPTIONS] FILE [GROUP]"},
      {{"read", "program"}, "read program [OPTIONS] N"},
      {{"write", "program"}, "write program [OPTIONS] FILE"},
      {{"program", "check"}, "program check [OPTIONS] FILE"},
      {{"read", "correction"}, "read correction [OPTIONS] direction"},
      {{"flash"}, "flash [OPTIONS] FILE"},
      {{"send"}, "send [OPTIONS] text"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.command;
    args.push_back("--help");
    Outcome r = Korsync(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.usage), std::string::npos) << r.out;
  }

  Outcome r = Korsync({"--help"});
  EXPECT_NE(r.out.find("115200, 128000, 200000, 256000, 921600, 2000000, 3000000"), std::string::npos);
  // last holds the position of the previous command. Each listed command must start a line
  // indented by two spaces, further down than the one before.
  size_t last = 0;
  for (const char* name : {"info", "read", "write", "params", "program", "flash", "clock", "test", "ports", "config"}) {
    const size_t at = r.out.find("\n  " + std::string(name) + " ");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name << " out of order";
    last = at;
  }
}

TEST_F(CommandLine, FilesSentToTheUnitNeedTheWindowsExtensions) {
  // prog.TXT is refused for its upper-case extension and prog for having none. fw.bin is refused
  // for flash, which wants .hex. All are refused before the unit is reached.
  dir.write("prog.TXT", "%A\r\nG01 X1.000\r\n");
  dir.write("prog", "%A\r\n");
  dir.write("fw.bin", ":00000001FF\r\n");
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {{"write", "program", dir.file("prog.TXT"), "--slot", "1"}, "(ожидается .txt или .bin)"},
      {{"write", "subprogram", dir.file("prog"), "--slot", "1"}, "(ожидается .txt или .bin)"},
      {{"flash", dir.file("fw.bin")}, "(ожидается .hex)"},
  };
  for (const Case& c : cases) {
    Outcome r = Korsync(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, utf8("ошибка: Неверный формат файла ") + utf8(c.expected) + "\n");
    EXPECT_TRUE(frames().empty()) << "the unit was reached for " << c.args[1];
  }
}

// --json: one document on stdout whatever happened, the messages still on stderr.
TEST_F(CommandLine, JsonInfoNamesTheUnit) {
  // The simulated unit answers as model 461 over the block protocol.
  Outcome r = Korsync({"--port", "COM5", "--json", "info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["model"], 461);
  EXPECT_EQ(doc["protocol"], "block");
  EXPECT_EQ(doc["version"].get<std::string>().substr(0, 3), "461");
  EXPECT_EQ(doc["ok"], true);
  EXPECT_TRUE(doc["messages"].empty());

  // The port refused: the same exit status as without --json, the failure in the document too.
  driver.faults.missing = true;
  r = Korsync({"--port", "COM5", "--json", "info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(utf8("ошибка: ")), std::string::npos);
  const auto failed = nlohmann::json::parse(r.out);
  EXPECT_EQ(failed["ok"], false);
  ASSERT_EQ(failed["messages"].size(), 1u);
  EXPECT_EQ(failed["messages"][0]["icon"], "error");
  EXPECT_FALSE(failed.contains("model"));
}

TEST_F(CommandLine, JsonProgramCheckSaysWhereTheParseStopped) {
  dir.write("good.txt", "001:G90\r\n002:X1\r\n");
  dir.write("bad.txt", "001:G90\r\n002:X1\r\n003:G1X5\r\n");
  Outcome r = Korsync({"--json", "program", "check", dir.file("good.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["complete"], true);
  EXPECT_TRUE(doc["stopped"].is_null());
  EXPECT_GT(doc["accepted"].get<int>(), 0);
  EXPECT_NE(doc["unit_text"].get<std::string>().find("X1.000"), std::string::npos);

  r = Korsync({"--json", "program", "check", dir.file("bad.txt")});
  EXPECT_EQ(r.status, 1);
  doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["complete"], false);
  EXPECT_EQ(doc["accepted"], 2);
  EXPECT_EQ(doc["stopped"]["line"], 3);
  EXPECT_EQ(doc["stopped"]["text"], "003:G1X5");
  EXPECT_EQ(doc["stopped"]["reason"], "no reader accepted it");
}

TEST_F(CommandLine, JsonReadListsTheFilesSaved) {
  // The file is loaded into the simulated unit's slot 5, so "read program 5" has a program to
  // fetch.
  dir.write("kor_program_005.txt", "%FIVE\r\n001:G90\r\n002:X1.000\r\n");
  std::string error;
  ASSERT_GE(sim::LoadPrograms(unit, dir.path(), error), 0) << error;
  Outcome r = Korsync({"--port", "COM5", "--json", "read", "program", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["kind"], "program");
  EXPECT_EQ(doc["slot"], 5);
  ASSERT_EQ(doc["saved"].size(), 1u);
  EXPECT_NE(doc["saved"][0].get<std::string>().find("kor_program_005.txt"), std::string::npos);
  EXPECT_EQ(doc["messages"][0]["icon"], "question");
}

TEST_F(CommandLine, JsonBackupAndCompareGiveItemsAndVerdicts) {
  dir.write("kor_program_005.txt", "%FIVE\r\n001:G90\r\n002:X1.000\r\n");
  std::string error;
  ASSERT_GE(sim::LoadPrograms(unit, dir.path(), error), 0) << error;
  // Reset's destructor clears the driver even when an ASSERT leaves the test early.
  sim::SimOverlappedDriver ov{unit, &driver};  // the correction tables
  set_overlapped_driver(&ov);
  struct Reset {
    ~Reset() { set_overlapped_driver(nullptr); }
  } reset;
  Outcome r = Korsync({"--port", "COM5", "--json", "backup", "--out", dir.file("copy")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);  // the item lines stay off stdout
  EXPECT_EQ(doc["complete"], true);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_NE(doc["folder"].get<std::string>().find("copy"), std::string::npos);
  EXPECT_EQ(doc["failed"], 0);
  // The fifth of the 73 items must be program 005, saved with some bytes.
  ASSERT_EQ(doc["items"].size(), 73u);
  EXPECT_EQ(doc["items"][4]["name"], "program 005");
  EXPECT_EQ(doc["items"][4]["state"], "program");
  EXPECT_GT(doc["items"][4]["bytes"].get<int>(), 0);

  r = Korsync({"--port", "COM5", "--json", "compare", dir.file("copy")});
  ASSERT_EQ(r.status, 0) << r.err;
  doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["same"], true);
  ASSERT_FALSE(doc["verdicts"].empty());
  for (const auto& v : doc["verdicts"]) EXPECT_EQ(v["same"], true) << v;

  // The unit changed since: the same exit status as the text, one verdict that says how.
  dir.write("kor_program_005.txt", "%FIVE\r\n001:G91\r\n002:X1.000\r\n");
  ASSERT_GE(sim::LoadPrograms(unit, dir.path(), error), 0) << error;
  r = Korsync({"--port", "COM5", "--json", "compare", dir.file("copy")});
  EXPECT_EQ(r.status, 1);
  doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["same"], false);
  EXPECT_EQ(doc["ok"], false);
  int differing = 0;
  for (const auto& v : doc["verdicts"])
    if (!v["same"].get<bool>()) {
      ++differing;
      EXPECT_EQ(v["name"], "program 005");
      EXPECT_EQ(v["verdict"].get<std::string>().rfind("differs: ", 0), 0u) << v;
    }
  EXPECT_EQ(differing, 1);
}

#ifndef _WIN32
// A folder named in Russian on the command line is made and found under that
// name (paths are the system's UTF-8, not the program's code page).
TEST_F(CommandLine, BackupFolderNamedInRussianIsMadeAsTyped) {
  sim::SimOverlappedDriver ov{unit, &driver};
  set_overlapped_driver(&ov);
  struct Reset {
    ~Reset() { set_overlapped_driver(nullptr); }
  } reset;
  // The folder name is given as UTF-8 bytes, as a terminal on this system passes them.
  const std::string folder = dir.path() + "/\xd0\x9a\xd0\xbe\xd0\xbf\xd0\xb8\xd1\x8f";  // "Копия"
  Outcome r = Korsync({"--port", "COM5", "backup", "--out", folder});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << r.out;
  EXPECT_NE(r.out.find("backup: " + folder + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(Korsync({"--port", "COM5", "compare", folder}).status, 0);
}
#endif

TEST_F(CommandLine, JsonIsRefusedWhereThereIsNoDocument) {
  // send and test produce no JSON document, so --json is refused for them. The exit status is 2,
  // stdout stays empty, and no frame is sent.
  for (std::vector<std::string> args : {std::vector<std::string>{"--json", "send", "abc"}, {"--json", "test"}}) {
    Outcome r = Korsync(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(frames().empty());
}

TEST_F(CommandLine, VersionNamesTheProjectVersionAndTheBuild) {
  Outcome r = Korsync({"--version"});
  EXPECT_EQ(r.status, 0);
  // Everything before the build line is compared exactly. The build line must name gcc as the
  // compiler.
  EXPECT_EQ(r.out.substr(0, r.out.find(utf8("Сборка: "))), utf8("korsync 0.0.4\nKorSync, версия 0.0.004\n"));
  EXPECT_NE(r.out.find(" gcc\n"), std::string::npos) << r.out;
}

// Saves that cannot reach the disk, injected in the file layer or on a small
// file system filled up: the file a save replaces keeps its bytes, no
// temporary or partial file is left, nothing is announced as saved, exit 1.
class FullDisk : public CommandLine {
 protected:
  // The program is loaded into the unit and its file removed, so the first read in Prepare creates
  // it anew.
  void SetUp() override {
    CommandLine::SetUp();
    dir.write("kor_program_005.txt", "%FIVE\r\n001:G90\r\n002:X1.000\r\n");
    std::string error;
    ASSERT_GE(sim::LoadPrograms(unit, dir.path(), error), 0) << error;
    std::filesystem::remove(dir.file("kor_program_005.txt"));
  }

  // What each save could spoil: the settings, an earlier program and parameter
  // read, an earlier backup, and a parameter file that differs from the unit.
  void Prepare() {
    // Each step creates a file that a failing save could spoil. The last one edits a copy of the
    // parameters read, so that "write params" will meet a difference from the unit.
    ASSERT_EQ(Korsync({"config", "--set-speed", "200000"}).status, 0);
    ASSERT_EQ(Korsync({"--port", "COM5", "read", "program", "5"}).status, 0);
    ASSERT_EQ(Korsync({"--port", "COM5", "read", "params"}).status, 0);
    std::filesystem::create_directories(dir.file("kor_backup"));
    std::string backup(4096, '\0');
    for (size_t i = 0; i < backup.size(); ++i) backup[i] = char(i * 7 + 3);
    dir.write("kor_backup/kor_backup_eeprom.koreep", backup);
    std::filesystem::copy_file(dir.file("kor_parameters/kor_eeprom.koreep"), dir.file("p.koreep"));
    ASSERT_EQ(Korsync({"params", "edit", dir.file("p.koreep"), "13", "1", "40"}).status, 0);
  }

  // Relative paths use '/' separators on every system. The file named filler is left out of the
  // comparison.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string rel = std::filesystem::relative(e.path(), dir.path()).generic_string();
      if (e.is_regular_file() && rel != "filler") files[rel] = dir.read(rel);
    }
    return files;
  }

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* failing;  // the injected fault strikes saves whose path holds this
    int freePages;        // on the small file system
  };
  std::vector<Case> Cases() const {
    const std::string p = dir.file("p.koreep");
    // The parameter write runs twice, once with the fault on each of the two backup saves it
    // makes. The second case leaves one free page on the small file system.
    return {{"program read", {"read", "program", "5"}, "kor_program_005", 0},
            {"parameter read", {"read", "params"}, "kor_eeprom", 0},
            {"parameter backup, its dated copy", {"write", "params", p}, "kor_backup_eeprom_", 0},
            {"parameter backup, the latest", {"write", "params", p}, "kor_backup_eeprom.", 1},
            {"parameter file edited in place", {"params", "edit", p, "13", "1", "50"}, "p.koreep", 0},
            {"settings", {"config", "--set-speed", "115200"}, "settings.ini", 0}};
  }

  void Run(const Case& c) {
    const auto before = Files();
    // The unit's parameter memory, so the test can check that no write reached it.
    const auto memory = unit.paramMemory;
    std::vector<std::string> args = c.args;
    // --port is added to every case. The config and params edit commands also receive it.
    args.insert(args.begin(), {"--port", "COM5"});
    const Outcome r = Korsync(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(utf8("ошибка: Не удалось записать файл")), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(utf8("Файл сохранен")), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(utf8("Файл сохранен")), std::string::npos) << r.out;
    EXPECT_EQ(unit.paramMemory, memory) << "nothing is written without its backup";
    // Only the dated copy of the old backup may be new, and only as that copy.
    auto after = Files();
    // A dated copy that is new and holds exactly the old latest backup is allowed and taken out.
    // erase returns the next entry, so the loop advances only when nothing was erased.
    for (auto it = after.begin(); it != after.end();) {
      const bool datedCopy = it->first.rfind("kor_backup/kor_backup_eeprom_", 0) == 0 && !before.count(it->first) &&
                             it->second == before.at("kor_backup/kor_backup_eeprom.koreep");
      it = datedCopy ? after.erase(it) : std::next(it);
    }
    std::string changed;
    // Files that are changed or gone are listed by name, and files that are new are marked with +.
    // An empty list means the failed save left every file as it was.
    for (const auto& [name, bytes] : before)
      if (!after.count(name) || after.at(name) != bytes) changed += " " + name;
    for (const auto& [name, bytes] : after)
      if (!before.count(name)) changed += " +" + name;
    EXPECT_EQ(changed, "");
  }
};

TEST_F(FullDisk, InjectedFailureKeepsEveryFileAndExits1) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    FailingWrites fault(c.failing);
    Run(c);
    // The fault must have struck at least one save, or the case would prove nothing.
    EXPECT_GT(fault.struck(), 0);
  }
}

#ifndef _WIN32
TEST_F(FullDisk, SmallFileSystemFilledUpKeepsEveryFileAndExits1) {
  SmallFs fs(dir.path(), 64 * 1024);
  // Without such a file system on this machine, the test is skipped rather than failed.
  if (!fs.mounted()) GTEST_SKIP() << "no small file system: " << fs.why();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Fill leaves the case's number of free pages before each run.
    ASSERT_TRUE(fs.Fill(c.freePages));
    Run(c);
  }
}
#endif

// The manifest that marks a backup complete cannot be written: the folder is
// left without complete=1 and without a temporary, and the command exits 1.
class BackupManifest : public CommandLine {
 protected:
  // The folder must remain, with no .tmp file and no backup.ini anywhere below it, and the error
  // must name the folder.
  void Check(const Outcome& r, const std::string& folder) {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(utf8("ошибка: Не удалось записать ") + folder), std::string::npos) << r.err;
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      EXPECT_NE(name, "backup.ini");
    }
  }
  sim::SimOverlappedDriver ov{unit, &driver};  // the correction tables
};

TEST_F(BackupManifest, InjectedFailureLeavesNoCompleteMark) {
  set_overlapped_driver(&ov);
  FailingWrites fault("backup.ini");
  const Outcome r = Korsync({"--port", "COM5", "backup", "--out", dir.file("copy")});
  set_overlapped_driver(nullptr);
  // Only the manifest's save is struck, once.
  EXPECT_EQ(fault.struck(), 1);
  Check(r, dir.file("copy"));
}

#ifndef _WIN32
// A global because fill_at_sums is handed to set_save_fault as a plain function and cannot capture
// fs.
SmallFs* g_fillAtSums = nullptr;

// The disk fills up once the sums are written, just before the manifest.
bool fill_at_sums(const char* path, fsys::SaveStep step) {
  const std::string p = path;
  // The size check guards substr. The disk is filled at the write step of the SHA256SUMS save.
  // Returning false injects no fault itself, so it is the full disk that makes the manifest
  // written afterwards fail.
  if (step == fsys::SaveStep::Write && p.size() >= 10 && p.substr(p.size() - 10) == "SHA256SUMS") g_fillAtSums->Fill();
  return false;
}

TEST_F(BackupManifest, FullFileSystemLeavesNoCompleteMark) {
  SmallFs fs(dir.path(), 1024 * 1024);
  if (!fs.mounted()) GTEST_SKIP() << "no small file system: " << fs.why();
  set_overlapped_driver(&ov);
  g_fillAtSums = &fs;
  fsys::set_save_fault(fill_at_sums);
  const Outcome r = Korsync({"--port", "COM5", "backup", "--out", dir.file("copy")});
  // The hook and the driver are cleared before Check, so an assertion failing there cannot leave
  // them set for later tests.
  fsys::set_save_fault(nullptr);
  set_overlapped_driver(nullptr);
  Check(r, dir.file("copy"));
}
#endif

}  // namespace
}  // namespace kor::test
