#include "link/port_url.h"

#include <cctype>

namespace kor {

namespace {
constexpr char kRfc2217[] = "rfc2217://";
constexpr char kSocket[] = "socket://";

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

std::string PortUrl::where() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool is_network_port(const std::string& text) { return starts_with(text, kRfc2217) || starts_with(text, kSocket); }

bool parse_port_url(const std::string& url, PortUrl& out) {
  PortUrl u;
  std::string rest;
  if (starts_with(url, kRfc2217)) {
    u.kind = PortUrl::Rfc2217;
    rest = url.substr(sizeof kRfc2217 - 1);
  } else if (starts_with(url, kSocket)) {
    u.kind = PortUrl::Socket;
    rest = url.substr(sizeof kSocket - 1);
  } else {
    return false;
  }
  size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos || close == 1) return false;
    u.host = rest.substr(1, close - 1);
    if (u.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return false;
    colon = close + 1;
    if (colon >= rest.size() || rest[colon] != ':') return false;
  } else {
    colon = rest.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    u.host = rest.substr(0, colon);
    for (char c : u.host)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  }
  const std::string digits = rest.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const long port = std::stol(digits);
  if (port < 1 || port > 65535) return false;
  u.port = uint16_t(port);
  out = u;
  return true;
}

}  // namespace kor
