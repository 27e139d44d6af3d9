// A text's lines, split at LF as std::getline splits them (a CR before the LF
// stays): what the setting and backup files are read with, without streams.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kor {

inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(from));
      break;
    }
    lines.emplace_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  return lines;
}

// Without the blanks and line ends around it.
inline std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The parts between separators, empty ones kept ("a//b" is three).
inline std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  for (size_t from = 0; from <= text.size();) {
    const size_t at = std::min(text.find(sep, from), text.size());
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  return parts;
}

}  // namespace kor
