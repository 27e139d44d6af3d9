// One small writer for every page: markup of our own goes in as it is, and
// every text (the program's own, the unit's, a file's) goes through text() or
// an attribute, escaped and turned from code page 1251 into UTF-8.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>

namespace kor::report {

// Code page 1251 text as page text: UTF-8, '<' '>' '&' '"' '\'' as entities,
// the unit's minute and second marks (0x01, 0x02) as the quotes they stand
// for, other control characters but tab and line ends as U+FFFD.
std::string escaped(const std::string& cp1251);
// A path as the file layer names it (UTF-8 already outside Windows), escaped.
std::string escaped_path(const std::string& path);

using Attrs = std::initializer_list<std::pair<const char*, std::string>>;  // values in code page 1251

class HtmlWriter {
 public:
  // Markup of our own: never anything that came from outside.
  HtmlWriter& markup(const char* literal) {
    out_ += literal;
    return *this;
  }
  HtmlWriter& text(const std::string& cp1251) {
    out_ += escaped(cp1251);
    return *this;
  }
  HtmlWriter& path(const std::string& p) {
    out_ += escaped_path(p);
    return *this;
  }
  HtmlWriter& open(const char* tag, Attrs attrs = {});
  HtmlWriter& close(const char* tag);
  // open, text, close.
  HtmlWriter& element(const char* tag, const std::string& cp1251, Attrs attrs = {});
  // An element with no content (<circle .../>, as SVG writes them).
  HtmlWriter& empty(const char* tag, Attrs attrs);
  const std::string& page() const { return out_; }

 private:
  std::string out_;
};

// printf-style text for numbers and coordinates.
std::string format(const char* fmt, ...);

}  // namespace kor::report
