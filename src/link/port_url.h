// Ports on a serial device server: rfc2217://HOST:PORT (Telnet COM-PORT-OPTION)
// and socket://HOST:PORT (raw TCP), the names such servers' users already know.
#pragma once
#include <cstdint>
#include <string>

namespace kor {

struct PortUrl {
  enum Kind { Rfc2217, Socket } kind = Rfc2217;
  std::string host;  // a name, IPv4, or IPv6 without its brackets
  uint16_t port = 0;
  // HOST:PORT as the person wrote it, for messages.
  std::string where() const;
};

// True when the text names a network port (well formed or not).
bool is_network_port(const std::string& text);
// False for anything but SCHEME://HOST:PORT with PORT 1..65535 and nothing after it.
bool parse_port_url(const std::string& url, PortUrl& out);

}  // namespace kor
