// A text's lines, split at LF as std::getline splits them (a CR before the LF
// stays): what the setting and backup files are read with, without streams.
#pragma once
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

}  // namespace kor
