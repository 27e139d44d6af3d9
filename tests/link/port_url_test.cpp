/*
 * Checks the parser of network port URLs in three ways. The first is the forms it takes: a scheme,
 * a host name, an IPv4 address or a bracketed IPv6 address, and a port. The second is the
 * malformed ones it refuses without touching its output. The third is the scheme-only test that
 * keeps any such string from being opened as a device path.
 */
#include "link/port_url.h"

#include <gtest/gtest.h>

#include <string>

namespace kor {
namespace {

// The brackets around an IPv6 address are not part of `host`, and ports run from 1 up to 65535
// inclusive.
TEST(PortUrl, AcceptedForms) {
  struct Case {
    const char* url;
    PortUrl::Kind kind;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"rfc2217://127.0.0.1:7001", PortUrl::Rfc2217, "127.0.0.1", 7001},
      {"socket://unit-3.plant.local:4001", PortUrl::Socket, "unit-3.plant.local", 4001},
      {"socket://Moxa:1", PortUrl::Socket, "Moxa", 1},
      {"rfc2217://0.0.0.0:65535", PortUrl::Rfc2217, "0.0.0.0", 65535},
      {"rfc2217://[::1]:7001", PortUrl::Rfc2217, "::1", 7001},
      {"socket://[fe80::a:b:c:d]:23", PortUrl::Socket, "fe80::a:b:c:d", 23},
      {"socket://[1:2:3:4:5:6:7:8]:23", PortUrl::Socket, "1:2:3:4:5:6:7:8", 23},
      {"socket://[::ffff:192.168.0.9]:23", PortUrl::Socket, "::ffff:192.168.0.9", 23},
      {"socket://[::]:23", PortUrl::Socket, "::", 23},
  };
  for (const Case& c : cases) {
    PortUrl u;
    ASSERT_TRUE(parse_port_url(c.url, u)) << c.url;
    EXPECT_EQ(u.kind, c.kind) << c.url;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_TRUE(is_network_port(c.url)) << c.url;
  }
}

TEST(PortUrl, RefusedAndLeftUntouched) {
  // The scheme is case-sensitive. Ports with signs, zero, values over 65535 or trailing characters
  // are refused. So are IPv6 zone suffixes and an IPv4 form inside brackets.
  const std::string bad[] = {
      // Not a network port at all.
      "", "/dev/pts/3", "\\\\.\\COM5", "COM5", "telnet://host:23", "RFC2217://host:23", "socket:/host:23",
      // The port.
      "socket://host", "socket://host:", "socket://host:0", "socket://host:65536", "socket://host:123456",
      "socket://host:-1", "socket://host:+80", "socket://host:8o", "socket://host:80/", "socket://host:80 ",
      "socket://host:80:81",
      // The host.
      "socket://:80", "socket:// host:80", "socket://user@host:80", "socket://ho_st:80", "socket://host.:80",
      "socket://.host:80", "socket://a..b:80", "socket://-host:80", "socket://host-:80",
      "socket://" + std::string(64, 'a') + ":80",
      "socket://256.1.1.1:80", "socket://1.2.3:80", "socket://1.2.3.4.5:80", "socket://01.2.3.4:80", "socket://7001:80",
      // IPv6: brackets and groups.
      "socket://::1:80", "socket://[::1]", "socket://[::1]80", "socket://[::1:80", "socket://[]:80",
      "socket://[1:2:3:4:5:6:7:8:9]:80", "socket://[1:2:3:4:5:6:7]:80", "socket://[1::2:3:4:5:6:7:8]:80",
      "socket://[1::2::3]:80", "socket://[:::]:80", "socket://[12345::]:80", "socket://[g::1]:80",
      "socket://[fe80::1%eth0]:80", "socket://[1.2.3.4::]:80", "socket://[host]:80",
  };
  for (const std::string& url : bad) {
    PortUrl u;
    // The preset values show that a refused URL writes nothing into the result, not even a host or
    // port read before the error.
    u.host = "kept";
    u.port = 9;
    EXPECT_FALSE(parse_port_url(url, u)) << url;
    EXPECT_EQ(u.host, "kept") << url;
    EXPECT_EQ(u.port, 9) << url;
  }
}

// A URL that names no valid port is still one: it must not be opened as a device path.
TEST(PortUrl, TheSchemeAloneMakesANetworkPort) {
  // Only the scheme decides, so every malformed URL still counts as a network port.
  for (const char* url : {"rfc2217://", "socket://host", "socket://[::1"}) EXPECT_TRUE(is_network_port(url)) << url;
  // The scheme must start the string exactly, with both slashes.
  for (const char* path : {"/dev/ttyUSB0", "\\\\.\\COM5", "rfc2217:/x", "xsocket://h:1", "./socket://h:1"})
    EXPECT_FALSE(is_network_port(path)) << path;
}

}  // namespace
}  // namespace kor
