// The fleet file: which units a shop has and how each is reached, one
// [unit NAME] section each.
#pragma once
#include <string>
#include <vector>

#include "app/adapters.h"

namespace kor::fleet {

struct FleetUnit {
  std::string name;
  std::string adapter;  // the adapter's serial, or empty
  std::string port;     // a device path or COMn, or empty
  int speed = 0;        // 0: as without the unit
  int fast = -1;        // -1: as without the unit
  std::string note;
  int line = 0;  // of its section header
};

struct FleetError {
  std::string file;
  int line = 0;
  std::string why;
  // "FILE:LINE: why"
  std::string text() const;
};

// False, with the first fault, when the file is not a fleet.
bool parse_fleet(const std::string& text, const std::string& file, std::vector<FleetUnit>& out, FleetError& err);
bool load_fleet(const std::string& path, std::vector<FleetUnit>& out, FleetError& err);

// --fleet / KORSYNC_FLEET when given, else fleet.ini beside the settings file
// (on Windows, where the settings are the registry's, in %APPDATA%\KorSync).
std::string fleet_file_path(const std::string& given, const std::string& settingsFile);
std::string default_fleet_dir();  // platform backend

// Windows' FTDI driver appends the channel letter to the serial: AJ02WA8PA
// there is the adapter AJ02WA8P.
bool serial_matches(const std::string& listed, const std::string& wanted);
// The unit's port: its own, or its adapter's among those listed. False with
// "адаптер AJ02WA8P не найден" when the adapter is not plugged in.
bool resolve_port(const FleetUnit& u, const std::vector<AdapterEntry>& listed, std::string& port, std::string& why);
// How the unit is reached, for messages: the adapter's serial, else the port.
std::string reached_by(const FleetUnit& u);

// Letters, digits, - and _: the name becomes a folder and a path in the history.
bool unit_name_valid(const std::string& name);

const FleetUnit* find_unit(const std::vector<FleetUnit>& units, const std::string& name);

}  // namespace kor::fleet
