#include "link/port_url.h"

#include <cctype>

namespace kor {

namespace {

constexpr char kRfc2217[] = "rfc2217://";
constexpr char kSocket[] = "socket://";

// rfind from position 0 can only match at the start, so this is a prefix test.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool valid_ipv4(const std::string& s) {
  int parts = 0;
  size_t at = 0;
  while (true) {
    const size_t dot = s.find('.', at);
    const std::string part = s.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    // No leading zeros: some resolvers read them as octal.
    if (!all_digits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0') || std::stoi(part) > 255)
      return false;
    ++parts;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return parts == 4;
}

// Labels of 1..63 letters, digits and inner hyphens, at most 253 characters in all. A trailing dot
// leaves an empty last label and is refused, as is an underscore.
bool valid_name(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  size_t at = 0;
  while (true) {
    const size_t dot = s.find('.', at);
    const std::string label = s.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (dot == std::string::npos) return true;
    at = dot + 1;
  }
}

// Eight groups of up to four hex digits, one "::" standing for a run of zero
// groups, and the last two may be written as dotted IPv4. No zone index.
bool valid_ipv6(const std::string& s) {
  const size_t gap = s.find("::");
  // A second "::" makes the run of zero groups ambiguous; ":::" is caught here too, since the
  // second search starts one character after the first.
  if (gap != std::string::npos && s.find("::", gap + 1) != std::string::npos) return false;
  auto groups = [](const std::string& part, bool last, int& count) {
    // An empty side is allowed, so "::", "::1" and "fe80::" are all valid.
    if (part.empty()) return true;
    size_t at = 0;
    while (true) {
      const size_t colon = part.find(':', at);
      const std::string g = part.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
      if (colon == std::string::npos && last && g.find('.') != std::string::npos) {
        if (!valid_ipv4(g)) return false;
        count += 2;
        return true;
      }
      if (g.empty() || g.size() > 4) return false;
      for (char c : g)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      ++count;
      if (colon == std::string::npos) return true;
      at = colon + 1;
    }
  };
  int count = 0;
  if (gap == std::string::npos) return groups(s, true, count) && count == 8;
  // With "::" the written groups must be fewer than 8, since it stands for at least one: "fe80::1"
  // counts 2 and passes.
  return groups(s.substr(0, gap), false, count) && groups(s.substr(gap + 2), true, count) && count < 8;
}

}  // namespace

std::string PortUrl::where() const {
  // Only an IPv6 host can contain a colon, so it gets its brackets back: host ::1, port 8080 gives
  // "[::1]:8080".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool is_network_port(const std::string& path) { return starts_with(path, kRfc2217) || starts_with(path, kSocket); }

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
    if (close == std::string::npos || !valid_ipv6(rest.substr(1, close - 1))) return false;
    u.host = rest.substr(1, close - 1);
    colon = close + 1;
    // The port must follow the bracket directly: "[::1]8080" is refused.
    if (colon >= rest.size() || rest[colon] != ':') return false;
  } else {
    colon = rest.find(':');
    // The host is cut at the first colon, so "a:b:c" leaves the port "b:c", which then fails the
    // digit check.
    if (colon == std::string::npos) return false;
    u.host = rest.substr(0, colon);
    // Digits and dots alone are an address, never a name.
    const bool numeric = u.host.find_first_not_of("0123456789.") == std::string::npos;
    // "1.2.3.4.5" and "123" are numeric and fail as IPv4 instead of passing as names.
    if (numeric ? !valid_ipv4(u.host) : !valid_name(u.host)) return false;
  }
  const std::string port = rest.substr(colon + 1);
  // At most five digits before stol, so it cannot overflow; leading zeros pass ("08080" is 8080),
  // and 0 is refused below.
  if (!all_digits(port) || port.size() > 5) return false;
  const long n = std::stol(port);
  if (n < 1 || n > 65535) return false;
  u.port = uint16_t(n);
  out = u;
  return true;
}

}  // namespace kor
