#include <gtest/gtest.h>

#include <string>

#include "app/cp1251.h"

namespace kor {
namespace {

// Paths reach Windows' wide functions through this table, whatever the system's
// own code page: a wrong entry names another file.
TEST(Cp1251Wide, EveryByteGoesToItsCharacterAndBack) {
  struct Case {
    const char* text;  // code page 1251 (the literal is compiled to it)
    const wchar_t* wide;
  };
  const Case cases[] = {
      {"C:\\Users\\Иван\\Documents\\КОР", L"C:\\Users\\\u0418\u0432\u0430\u043D\\Documents\\\u041A\u041E\u0420"},
      {"Ёё №", L"\u0401\u0451 \u2116"},
      {"\x81\x8D\x8F\x90", L"\u0403\u040C\u040F\u0452"},  // bytes 1252 leaves undefined
      {"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp1251_to_wide(c.text), std::wstring(c.wide)) << c.text;
    EXPECT_EQ(wide_to_cp1251(c.wide), std::string(c.text)) << c.text;
  }
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 0x98) all += char(b);
  EXPECT_EQ(wide_to_cp1251(cp1251_to_wide(all)), all);
}

TEST(Cp1251Wide, CharactersOutside1251BecomeAQuestionMark) {
  // A look-alike could name another file; '?' names none.
  EXPECT_EQ(wide_to_cp1251(L"a\u00E9b\u4E2Dc"), "a?b?c");
  EXPECT_EQ(wide_to_cp1251(std::wstring(L"x") + wchar_t(0xFFFD)), "x?");
}

}  // namespace
}  // namespace kor
