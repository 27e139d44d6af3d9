/*
 * Parses a fleet text into FleetUnit records one [unit NAME] section at a time and stops at the
 * first fault, which goes into FleetError with its line. load_fleet reads a file and hands its
 * text to parse_fleet. After parsing, resolve_port matches a unit's adapter serial against the
 * listed adapters, so a parsed unit only becomes a port through that call. fleet_file_path picks
 * the file, and reached_by and find_unit serve later messages and lookups.
 */
#include "fleet/fleet_file.h"

#include <algorithm>
#include <cctype>

#include "app/file_system.h"
#include "app/lines.h"
#include "link/port_url.h"
#include "link/rs232.h"
#include "unit/unit_items.h"

namespace kor::fleet {

namespace {

// Works on a copy, byte by byte. The cast to unsigned char keeps bytes above 127 valid arguments
// for std::toupper.
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Accepts 1 to 64 characters from explicit ASCII ranges, so the result does not depend on the
// locale; "press_1" passes, "press 1" and "" fail.
bool unit_name_valid(const std::string& n) {
  return !n.empty() && n.size() <= 64 && std::all_of(n.begin(), n.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

namespace {

// At most 9 digits, so std::stoi never throws: 999999999 fits in an int, and an empty or signed
// value is refused first.
bool digits(const std::string& s) {
  return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string FleetError::text() const { return file + ":" + std::to_string(line) + ": " + why; }

// out and err are reset first, so a failure leaves out holding the units parsed up to the fault
// and err.line at the faulting line.
bool parse_fleet(const std::string& text, const std::string& file, std::vector<FleetUnit>& out, FleetError& err) {
  out.clear();
  err = FleetError{file, 0, ""};
  // Returns false so every check can end with "return fail(...)".
  auto fail = [&](int line, const std::string& why) {
    err.line = line;
    err.why = why;
    return false;
  };
  // Where each unit's adapter or port was given, to name the first one.
  std::vector<std::pair<std::string, int>> linkLines;
  // Checks only the unit just ended. It runs before each new header and once at the end, so the
  // last section is checked too.
  auto close = [&]() {
    if (out.empty()) return true;
    const FleetUnit& u = out.back();
    if (u.adapter.empty() && u.port.empty())
      return fail(u.line, "unit " + u.name + " has neither adapter nor port");
    return true;
  };
  // Counts every physical line, blank and comment ones included, so the numbers reported match the
  // file.
  int n = 0;
  bool inUnit = false;
  // The keys seen in the current section, cleared at each header, to refuse a key given twice in
  // one unit.
  std::vector<std::string> keys;
  for (const std::string& raw : split_lines(text)) {
    ++n;
    const std::string t = trim(raw);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      if (!close()) return false;
      // t is non-empty here, so back() is valid; a lone "[" fails because its last character is
      // '['.
      if (t.back() != ']') return fail(n, "section header without ]");
      // Strips the brackets: "[]" gives an empty inner, which the next check refuses.
      const std::string inner = trim(t.substr(1, t.size() - 2));
      if (inner.compare(0, 5, "unit ") != 0) return fail(n, "section [" + inner + "]: expected [unit NAME]");
      const std::string name = trim(inner.substr(5));
      if (!unit_name_valid(name)) return fail(n, "unit name \"" + name + "\": only letters, digits, - and _");
      // Folder names on Windows ignore case.
      for (const FleetUnit& u : out)
        if (upper(u.name) == upper(name))
          return fail(n, "unit " + name + " named twice (first on line " + std::to_string(u.line) + ")");
      FleetUnit u;
      u.name = name;
      u.line = n;
      out.push_back(u);
      inUnit = true;
      keys.clear();
      continue;
    }
    // Only the first '=' splits, so "note = a=b" gives the key note and the value "a=b".
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return fail(n, "expected KEY = VALUE");
    const std::string key = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
    if (!inUnit) return fail(n, key + " outside a [unit NAME] section");
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return fail(n, key + " given twice");
    keys.push_back(key);
    FleetUnit& u = out.back();
    if (key == "adapter" || key == "port") {
      if (value.empty()) return fail(n, key + " is empty");
      PortUrl url;
      // Only a value that is_network_port claims must parse as a URL; any other port value is kept
      // as a device path, unchecked.
      if (key == "port" && is_network_port(value) && !parse_port_url(value, url))
        return fail(n, "port " + value + " is no network port (rfc2217://HOST:PORT or socket://HOST:PORT)");
      // Looks at the other field of the pair, so adapter and port exclude each other whichever
      // comes first.
      if (!(key == "adapter" ? u.port : u.adapter).empty()) return fail(n, "unit " + u.name + " has both adapter and port");
      // The adapter serial is upper-cased and the port kept as written, so "adapter ab12" and
      // "adapter AB12" in two units collide.
      const std::string link = key + " " + (key == "adapter" ? upper(value) : value);
      for (const auto& [other, line] : linkLines)
        if (other == link) {
          // The owner is the unit whose header is the last one before the recorded line, that is,
          // the section holding it.
          const FleetUnit* first = nullptr;
          for (const FleetUnit& f : out)
            if (f.line < line) first = &f;
          return fail(n, key + " " + value + " is already unit " + (first ? first->name : "?") + "'s (line " +
                             std::to_string(line) + ")");
        }
      linkLines.push_back({link, n});
      (key == "adapter" ? u.adapter : u.port) = value;
    } else if (key == "speed") {
      if (!digits(value) || !CRs232::SpeedAccepted(std::stoi(value)))
        return fail(n, "speed " + value + " is not an accepted speed");
      // u.speed stays 0 when the key is absent.
      u.speed = std::stoi(value);
    } else if (key == "fast") {
      if (value != "0" && value != "1") return fail(n, "fast is 0 or 1");
      // Stores 0 or 1; an absent key leaves -1.
      u.fast = value == "1";
    } else if (key == "note") {
      u.note = value;
    } else {
      return fail(n, "unknown key " + key + " (adapter, port, speed, fast, note)");
    }
  }
  // Checks the last section, or returns true when there were no units.
  return close();
}

bool load_fleet(const std::string& path, std::vector<FleetUnit>& out, FleetError& err) {
  std::string text;
  if (!read_file(path, text) || fsys::dir_exists(path.c_str())) {
    err = FleetError{path, 0, "cannot be read"};
    return false;
  }
  return parse_fleet(text, path, out, err);
}

// Takes the given path first, then fleet.ini beside the settings file, then fleet.ini in the
// platform's default folder.
std::string fleet_file_path(const std::string& given, const std::string& settingsFile) {
  if (!given.empty()) return given;
  if (!settingsFile.empty()) return fsys::join(fsys::parent_folder(settingsFile), "fleet.ini");
  return fsys::join(default_fleet_dir(), "fleet.ini");
}

// Case-insensitive. An empty wanted never matches. Otherwise exactly one extra trailing letter A
// to D is allowed: "ab12c" matches "AB12", but "AB12E" and "AB12CD" do not.
bool serial_matches(const std::string& listed, const std::string& wanted) {
  const std::string l = upper(listed), w = upper(wanted);
  if (w.empty()) return false;
  if (l == w) return true;
  // The channels of a multi-channel chip are A to D.
  return l.size() == w.size() + 1 && l.compare(0, w.size(), w) == 0 && l.back() >= 'A' && l.back() <= 'D';
}

// A unit's own port wins unresolved. Otherwise the first pass takes a full serial equality, exact
// or ignoring case, and only then does the second pass accept a channel-letter match. Within a
// pass the first listed entry wins. Entries with an empty portName are skipped. On failure port is
// left untouched and only why is set.
bool resolve_port(const FleetUnit& u, const std::vector<AdapterEntry>& listed, std::string& port, std::string& why) {
  if (!u.port.empty()) {
    port = u.port;
    return true;
  }
  // The serial as given before one with a channel letter.
  for (int exact = 1; exact >= 0; --exact)
    for (const AdapterEntry& e : listed)
      if (e.portName[0] && (exact ? std::string(e.serial) == u.adapter || upper(e.serial) == upper(u.adapter)
                                  : serial_matches(e.serial, u.adapter))) {
        port = e.portName;
        return true;
      }
  why = "адаптер " + u.adapter + " не найден";
  return false;
}

std::string reached_by(const FleetUnit& u) { return u.adapter.empty() ? u.port : u.adapter; }

// Compares names case-sensitively, unlike the parser's duplicate check. The pointer is into units
// and lives only as long as that vector stays unchanged.
const FleetUnit* find_unit(const std::vector<FleetUnit>& units, const std::string& name) {
  for (const FleetUnit& u : units)
    if (u.name == name) return &u;
  return nullptr;
}

}  // namespace kor::fleet
