/*
 * Creates a uniquely named folder under the system temp directory, with two random_device numbers
 * in its name. It remembers the working directory and, when destroyed, restores it and deletes the
 * folder tree. Files are addressed relative to the folder, joined with fsys::kSep.
 */
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "app/file_system.h"
#include "app/fs_path.h"

namespace kor::test {

namespace fs = std::filesystem;


TempDir::TempDir() {
  cwd_ = fs::current_path().string();
  std::random_device rd;
  fs::path p = fs::temp_directory_path() / ("korsync-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(p);
  path_ = fsys::path_text(p);
}

// The error_code overloads keep the destructor from throwing. The working directory is restored
// before the tree is removed.
TempDir::~TempDir() {
  std::error_code ec;
  fs::current_path(cwd_, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& rel) const { return path_ + fsys::kSep + rel; }

void TempDir::write(const std::string& rel, const std::string& bytes) const {
  std::ofstream out(fsys::native_path(file(rel)), std::ios::binary);
  out << bytes;
}

// A missing file yields an empty string, because the stream never opens.
std::string TempDir::read(const std::string& rel) const {
  std::ifstream in(fsys::native_path(file(rel)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& rel) const { return fs::exists(fsys::native_path(file(rel))); }

}  // namespace kor::test
