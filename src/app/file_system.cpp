#include "app/file_system.h"

namespace kor::fsys {

namespace {
SaveFault g_fault = nullptr;
}  // namespace

void set_save_fault(SaveFault f) { g_fault = f; }

bool save_fails(const char* path, SaveStep step) { return g_fault && g_fault(path, step); }

namespace {
#ifdef _WIN32
constexpr const char* kSeparators = "\\/";
#else
constexpr const char* kSeparators = "/";
#endif
}  // namespace

std::string file_name(const std::string& path) { return path.substr(path.find_last_of(kSeparators) + 1); }

std::string parent_folder(const std::string& path) {
  const size_t end = path.find_last_not_of(kSeparators);
  if (end == std::string::npos) return path;  // the root
  const size_t cut = path.find_last_of(kSeparators, end);
  if (cut == std::string::npos) return "";
  // The root keeps its separator ("/", "C:\\").
  const size_t keep = path.find_last_not_of(kSeparators, cut);
  if (keep == std::string::npos) return path.substr(0, 1);
  if (keep == 1 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, keep + 1);
}

}  // namespace kor::fsys
