/*
 * Checks the fleet file reader and the helpers beside it. parse_fleet turns INI text into
 * FleetUnit records, or fails with an error whose text is "file:line: reason". resolve_port
 * matches a unit's adapter serial against an adapter list, and fleet_file_path picks where the
 * file lives.
 */
#include "fleet/fleet_file.h"

#include <gtest/gtest.h>

namespace kor::fleet {
namespace {

// Comment lines starting with ';' and blank lines are skipped, spaces around = are optional, and a
// value keeps its inner commas and spaces.
TEST(FleetFile, GoodFileGivesEveryUnitAndSetting) {
  const std::string text =
      "; the shop\n"
      "[unit lathe-1]\n"
      "adapter = AJ02WA8P\n"
      "speed = 115200\n"
      "fast = 1\n"
      "note = hall 2, by the door\n"
      "\n"
      "[unit Mill_02]\n"
      "port=COM7\n";
  std::vector<FleetUnit> units;
  FleetError err;
  ASSERT_TRUE(parse_fleet(text, "fleet.ini", units, err)) << err.text();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].name, "lathe-1");
  EXPECT_EQ(units[0].adapter, "AJ02WA8P");
  EXPECT_EQ(units[0].speed, 115200);
  EXPECT_EQ(units[0].fast, 1);
  EXPECT_EQ(units[0].note, "hall 2, by the door");
  EXPECT_EQ(units[1].port, "COM7");
  // Keys left out take defaults: fast becomes -1, which is neither 0 nor 1, and speed becomes 0.
  EXPECT_EQ(units[1].fast, -1);
  EXPECT_EQ(units[1].speed, 0);
}

// Whole-file faults point at a unit's header: a unit with neither adapter nor port is reported at
// its own [unit] line, whether another section follows or the file ends. Names and adapters clash
// regardless of case, so a and A collide, and so do AJ02WA8P and aj02wa8p.
TEST(FleetFile, FaultsAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    int line;
    const char* why;
  } cases[] = {
      {"[unit a b]\nport=/dev/x\n", 1, "unit name \"a b\": only letters, digits, - and _"},
      {"[unit ../up]\nport=/dev/x\n", 1, "unit name \"../up\": only letters, digits, - and _"},
      {"[unit ]\nport=/dev/x\n", 1, "section [unit]: expected [unit NAME]"},
      {"[unit a]\nport=/dev/x\n[unit A]\nport=/dev/y\n", 3, "unit A named twice (first on line 1)"},
      {"[unit a]\nadapter=AJ02WA8P\n\n[unit b]\nadapter = aj02wa8p\n", 5,
       "adapter aj02wa8p is already unit a's (line 2)"},
      {"[unit a]\nport=/dev/x\n[unit b]\nport=/dev/x\n", 4, "port /dev/x is already unit a's (line 2)"},
      {"[unit a]\nnote=no link\n[unit b]\nport=/dev/x\n", 1, "unit a has neither adapter nor port"},
      {"[unit a]\nport=/dev/x\n[unit b]\n", 3, "unit b has neither adapter nor port"},
      {"[unit a]\nport=/dev/x\nbaud=9600\n", 3, "unknown key baud (adapter, port, speed, fast, note)"},
      {"[unit a]\nport=/dev/x\nadapter=AJ02WA8P\n", 3, "unit a has both adapter and port"},
      {"[unit a]\nport=/dev/x\nport=/dev/y\n", 3, "port given twice"},
      {"[unit a]\nport=/dev/x\nspeed=12345\n", 3, "speed 12345 is not an accepted speed"},
      {"[unit a]\nport=/dev/x\nfast=yes\n", 3, "fast is 0 or 1"},
      {"port=/dev/x\n", 1, "port outside a [unit NAME] section"},
      {"[units]\n", 1, "section [units]: expected [unit NAME]"},
      {"[unit a]\nport /dev/x\n", 2, "expected KEY = VALUE"},
      {"[unit a]\nport=rfc2217://plc-7\n", 2, "port rfc2217://plc-7 is no network port (rfc2217://HOST:PORT or socket://HOST:PORT)"},
  };
  for (const Case& c : cases) {
    std::vector<FleetUnit> units;
    FleetError err;
    EXPECT_FALSE(parse_fleet(c.text, "f.ini", units, err)) << c.text;
    EXPECT_EQ(err.text(), "f.ini:" + std::to_string(c.line) + ": " + c.why) << c.text;
  }
}

// Builds a list entry from an FTDI instance ID that carries the serial, and lets CutInstanceId
// fill the rest of the entry from that ID.
AdapterEntry listed(const char* serial, const char* port) {
  AdapterEntry e;
  const std::string id = std::string("FTDIBUS\\VID_0403+PID_6001+") + serial + "\\0000";
  std::snprintf(e.instanceId, sizeof e.instanceId, "%s", id.c_str());
  CutInstanceId(e.instanceId, e);
  std::snprintf(e.portName, sizeof e.portName, "%s", port);
  return e;
}

// A configured serial matches a listed one exactly, case aside, or when the listed one adds a
// single channel letter. AJ02WA8P finds ttyUSB1 even though AJ02WA8PB is also listed. On failure,
// why names the adapter.
TEST(FleetFile, AdapterIsFoundWithOrWithoutTheChannelLetter) {
  const std::vector<AdapterEntry> list = {listed("FT1ABCDEA", "COM3"), listed("AJ02WA8P", "/dev/ttyUSB1"),
                                          listed("AJ02WA8PB", "/dev/ttyUSB2")};
  struct Case {
    const char* adapter;
    bool found;
    const char* port;
  } cases[] = {
      {"FT1ABCDE", true, "COM3"},          // Windows' channel letter A
      {"AJ02WA8P", true, "/dev/ttyUSB1"},  // as Linux lists it, before a channel of another
      {"AJ02WA8PB", true, "/dev/ttyUSB2"},
      {"aj02wa8p", true, "/dev/ttyUSB1"},
      {"FT1ABCD", false, ""},              // a prefix is another adapter
      {"AJ02WA8", false, ""},              // P is no channel letter
  };
  for (const Case& c : cases) {
    FleetUnit u;
    u.name = "u";
    u.adapter = c.adapter;
    std::string port, why;
    EXPECT_EQ(resolve_port(u, list, port, why), c.found) << c.adapter;
    if (c.found) EXPECT_EQ(port, c.port);
    else EXPECT_EQ(why, std::string("адаптер ") + c.adapter + " не найден");
  }
}

// An explicit path is returned as given; an empty one means fleet.ini in the settings file's
// folder.
TEST(FleetFile, PathGivenOrBesideTheSettings) {
  EXPECT_EQ(fleet_file_path("/x/f.ini", "/c/settings.ini"), "/x/f.ini");
#ifndef _WIN32
  EXPECT_EQ(fleet_file_path("", "/c/settings.ini"), "/c/fleet.ini");
#endif
}

}  // namespace
}  // namespace kor::fleet
