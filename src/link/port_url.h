// Network ports named by URL: rfc2217://HOST:PORT (a serial port behind a
// telnet server that passes the line settings on) or socket://HOST:PORT (a raw
// TCP stream). Accepted wherever a device path is.
#pragma once
#include <cstdint>
#include <string>

namespace kor {

struct PortUrl {
  enum Kind { Rfc2217, Socket } kind = Rfc2217;
  std::string host;  // a name, dotted IPv4, or IPv6 without its brackets
  uint16_t port = 0;
  // HOST:PORT as the person wrote it, for messages.
  std::string where() const;
};

// Only the scheme is looked at: enough to tell a URL from a device path.
bool is_network_port(const std::string& path);
// HOST is a name, an IPv4 address or [IPv6]; PORT 1..65535 and nothing after
// it. False, and `out` untouched, for anything else.
bool parse_port_url(const std::string& url, PortUrl& out);

}  // namespace kor
