/*
 * Chooses the PortDriver that every open goes through and turns user input into port settings. A
 * driver installed with set_port_driver takes precedence; otherwise a platform driver wrapped by
 * with_network_ports is built on first use and kept. com_device_path maps a COM number to a device
 * path, and parse_mode_string turns a mode string into LineSettings.
 */
#include "link/serial_device.h"

#include "link/net_port.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kor {

namespace {
PortDriver* g_driver = nullptr;

PortDriver& platform_driver() {
  // A function-local static, so it is built once, on the first call that finds no installed
  // driver, and lives until the program ends.
  static std::unique_ptr<PortDriver> d = with_network_ports(make_platform_port_driver());
  return *d;
}
}  // namespace

PortDriver& port_driver() { return g_driver ? *g_driver : platform_driver(); }

void set_port_driver(PortDriver* d) { g_driver = d; }

std::string com_device_path(int com) {
  char buf[32];
#ifdef _WIN32
  std::snprintf(buf, sizeof buf, "\\\\.\\COM%d", com);
#else
  std::snprintf(buf, sizeof buf, "/dev/ttyS%d", com - 1);
#endif
  return buf;
}

// Accepts the "key=value" form BuildCommDCBA takes; unknown keys are refused.
bool parse_mode_string(const char* mode, LineSettings& out) {
  // Parsing fills a local copy, so out is left untouched whenever the string is refused.
  LineSettings s;
  bool baud = false;
  const char* p = mode;
  while (*p) {
    while (*p == ' ') ++p;
    // Trailing spaces end the loop here instead of being read as an empty key.
    if (!*p) break;
    const char* eq = std::strchr(p, '=');
    if (!eq) return false;
    std::string key(p, eq);
    const char* v = eq + 1;
    const char* end = v;
    while (*end && *end != ' ') ++end;
    std::string val(v, end);
    p = end;
    if (val.empty()) return false;
    // Keys are matched case-insensitively; parity is the only value that is also uppercased.
    for (auto& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    char* rest = nullptr;
    if (key == "baud") {
      long b = std::strtol(val.c_str(), &rest, 10);
      // A value with trailing characters, such as "baud=9600x", leaves rest non-empty and is
      // refused.
      if (*rest || b <= 0) return false;
      s.baud = int(b);
      baud = true;
    } else if (key == "data") {
      long d = std::strtol(val.c_str(), &rest, 10);
      if (*rest || d < 5 || d > 8) return false;
      s.dataBits = int(d);
    } else if (key == "parity") {
      char c = char(std::toupper(static_cast<unsigned char>(val[0])));
      if (val.size() != 1 || !std::strchr("NOEMS", c)) return false;
      s.parity = c;
    } else if (key == "stop") {
      if (val != "1" && val != "2") return false;
      s.stopBits = val[0] - '0';
    } else {
      return false;
    }
  }
  // Only baud is required, and a repeated key keeps its last value. For example, "baud=9600
  // parity=e" gives 9600 baud, 8 data bits, parity 'E' and 1 stop bit.
  if (!baud) return false;
  out = s;
  return true;
}

}  // namespace kor
