/*
 * Converts between code page 1251 and UTF-8 or wide strings through one 128-entry table giving the
 * code point of each byte from 0x80 up; bytes below 0x80 pass through unchanged in every
 * direction. The forward conversions index the table directly. The reverse ones search it linearly
 * and fall back to '?'. On Windows text_to_utf8 converts every byte. Elsewhere it keeps any
 * well-formed UTF-8 sequence and converts only the high bytes that begin none.
 */
#include "app/cp1251.h"

#include <cstdint>

namespace kor {

namespace {

// Unicode of bytes 0x80..0xFF (0x98 is unassigned).
const uint16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// One to three bytes suffice because every table entry is below 0x10000; for example 0x410 becomes
// 0xD0 0x90.
void put_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string cp1251_to_utf8(const std::string& s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    if (c < 0x80) out += char(c);
    else put_utf8(out, kHigh[c - 0x80]);
  }
  return out;
}

#ifndef _WIN32
namespace {

// Length of the well-formed UTF-8 sequence of two or more bytes at s[i]; 0 if none.
size_t utf8_sequence(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  unsigned cp = 0;
  // Lead bytes 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms;
  // longer forms are checked for being overlong after decoding.
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  // E0 80 80 (overlong 0) and ED A0 80 (decoding to the surrogate 0xD800) both give 0 here and so
  // fall back to 1251.
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return len;
}

}  // namespace
#endif

std::string text_to_utf8(const std::string& s) {
#ifdef _WIN32
  return cp1251_to_utf8(s);
#else
  std::string out;
  out.reserve(s.size() * 2);
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += char(c);
      ++i;
    } else if (size_t n = utf8_sequence(s, i)) {
      out.append(s, i, n);
      i += n;
    } else {
      // A high byte that starts no valid sequence is read as 1251, one byte at a time.
      put_utf8(out, kHigh[c - 0x80]);
      ++i;
    }
  }
  return out;
#endif
}

std::string utf8_to_cp1251(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    unsigned cp;
    int len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out += '?'; ++i; continue; }
    // A sequence cut short by the end of the string gives one '?' and ends the conversion.
    if (i + size_t(len) > s.size()) { out += '?'; break; }
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((d & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (d & 0x3F);
    }
    // A bad continuation byte gives '?' for the lead byte alone; the byte after the lead is then
    // read afresh as the start of a character.
    if (!ok) { out += '?'; ++i; continue; }
    i += size_t(len);
    if (cp < 0x80) { out += char(cp); continue; }
    char mapped = '?';
    // Entries equal to 0xFFFD are skipped, so U+FFFD becomes '?' like any code point absent from
    // the table, rather than the table's unassigned slot.
    for (unsigned k = 0; k < 128; ++k)
      if (kHigh[k] == cp && cp != 0xFFFD) { mapped = char(0x80 + k); break; }
    out += mapped;
  }
  return out;
}

std::wstring cp1251_to_wide(const std::string& s) {
  std::wstring out;
  out.reserve(s.size());
  for (unsigned char c : s) out += wchar_t(c < 0x80 ? c : kHigh[c - 0x80]);
  return out;
}

std::string wide_to_cp1251(const std::wstring& w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    const unsigned cp = unsigned(w[i]);
    if (cp < 0x80) {
      out += char(cp);
      continue;
    }
    char mapped = '?';
    for (unsigned k = 0; k < 128; ++k)
      if (kHigh[k] == cp && cp != 0xFFFD) { mapped = char(0x80 + k); break; }
    // A pair of surrogates is one character 1251 cannot hold either.
    if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() &&
        unsigned(w[i + 1]) >= 0xDC00 && unsigned(w[i + 1]) <= 0xDFFF)
      ++i;
    // Each non-ASCII unit, or surrogate pair taken together, gives exactly one byte.
    out += mapped;
  }
  return out;
}

}  // namespace kor
