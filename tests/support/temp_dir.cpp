#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "app/cp1251.h"
#include "app/file_system.h"

namespace kor::test {

namespace fs = std::filesystem;

namespace {
// Names are the program's text (code page 1251 on Windows), whatever the
// system's code page.
fs::path native(const std::string& text) {
#ifdef _WIN32
  return fs::path(cp1251_to_wide(text));
#else
  return fs::path(text);
#endif
}
std::string text_of(const fs::path& p) {
#ifdef _WIN32
  return wide_to_cp1251(p.native());
#else
  return p.string();
#endif
}
}  // namespace

TempDir::TempDir() {
  cwd_ = fs::current_path().string();
  std::random_device rd;
  fs::path p = fs::temp_directory_path() / ("korsync-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(p);
  path_ = text_of(p);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::current_path(cwd_, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& rel) const { return path_ + fsys::kSep + rel; }

void TempDir::write(const std::string& rel, const std::string& bytes) const {
  std::ofstream out(native(file(rel)), std::ios::binary);
  out << bytes;
}

std::string TempDir::read(const std::string& rel) const {
  std::ifstream in(native(file(rel)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& rel) const { return fs::exists(native(file(rel))); }

}  // namespace kor::test
