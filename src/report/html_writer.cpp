/*
 * Turns code page 1251 text into escaped UTF-8 and builds pages into one growing string. escaped
 * first maps the unit's mark bytes to quotes, then converts to UTF-8, then replaces markup
 * characters with entities. HtmlWriter's open, close, element and empty append tags whose
 * attribute values all pass through escaped. format gives printf-style text for numbers.
 */
#include "report/html_writer.h"

#include <cstdarg>
#include <cstdio>

#include "app/cp1251.h"

namespace kor::report {

namespace {

std::string entities(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 8);
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\t':
      case '\n':
      case '\r': out += c; break;
      // Bytes 0x80 and above pass through untouched, since they belong to UTF-8 sequences; only C0
      // controls and DEL become the three UTF-8 bytes of U+FFFD.
      default:
        // A control character has no place in a page, not even as a reference.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) out += "\xEF\xBF\xBD";
        else out += c;
    }
  }
  return out;
}

// The unit's minute and second marks as the quotes they stand for.
std::string inch_marks(std::string s) {
  for (char& c : s) {
    if (c == '\x01') c = '\'';
    if (c == '\x02') c = '"';
  }
  return s;
}

}  // namespace

// The marks are turned into quotes before entities runs, so they come out as &#39; and &quot;
// rather than as raw quotes inside an attribute.
std::string escaped(const std::string& cp1251) { return entities(cp1251_to_utf8(inch_marks(cp1251))); }

std::string escaped_path(const std::string& path) { return entities(text_to_utf8(path)); }

HtmlWriter& HtmlWriter::open(const char* tag, Attrs attrs) {
  out_ += '<';
  out_ += tag;
  for (const auto& [name, value] : attrs) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    out_ += escaped(value);
    out_ += '"';
  }
  out_ += '>';
  return *this;
}

HtmlWriter& HtmlWriter::close(const char* tag) {
  out_ += "</";
  out_ += tag;
  out_ += '>';
  return *this;
}

HtmlWriter& HtmlWriter::element(const char* tag, const std::string& cp1251, Attrs attrs) {
  return open(tag, attrs).text(cp1251).close(tag);
}

HtmlWriter& HtmlWriter::empty(const char* tag, Attrs attrs) {
  open(tag, attrs);
  // open always ends with '>', which is overwritten with '/' and then appended again, giving
  // <circle cx="1"/> with no space before the slash.
  out_.back() = '/';
  out_ += '>';
  return *this;
}

std::string format(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the full length it wanted, so longer output is cut to the 255 characters
  // that fit; an encoding error gives an empty string.
  return n < 0 ? std::string() : std::string(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

}  // namespace kor::report
