// std::filesystem paths from the program's text and back, for the command
// line's own work (the window keeps to the file functions of file_system.h,
// which do not pull in the C++ streams). The text is code page 1251 on
// Windows, made into UTF-16 here whatever the system's code page; elsewhere
// the bytes as given.
#pragma once
#include <filesystem>
#include <string>

#include "app/cp1251.h"

namespace kor::fsys {

inline std::filesystem::path native_path(const std::string& text) {
#ifdef _WIN32
  return std::filesystem::path(cp1251_to_wide(text));
#else
  return std::filesystem::path(text);
#endif
}

inline std::string path_text(const std::filesystem::path& p) {
#ifdef _WIN32
  return wide_to_cp1251(p.native());
#else
  return p.string();
#endif
}

}  // namespace kor::fsys
