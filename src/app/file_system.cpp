/*
 * Platform-independent parts of the file-system layer: the save-fault hook tests install,
 * splitting a path into its last part and parent folder, and the recursive listing and removal
 * built on each platform's list_dir, entry_at, remove_file and remove_dir. Both recursive walks
 * ask entry_at about every name, so a link is listed as neither file nor folder and is never
 * walked into.
 */
#include "app/file_system.h"

#include <string>
#include <vector>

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

// With no separator, npos + 1 wraps to 0 and the whole path is the name; "a/b/" gives an empty
// name.
std::string file_name(const std::string& path) { return path.substr(path.find_last_of(kSeparators) + 1); }

std::string parent_folder(const std::string& path) {
  // Trailing separators are skipped first, so "a/b/" has the parent "a", just as "a/b" does.
  const size_t end = path.find_last_not_of(kSeparators);
  if (end == std::string::npos) return path;  // the root
  const size_t cut = path.find_last_of(kSeparators, end);
  if (cut == std::string::npos) return "";
  // The root keeps its separator ("/", "C:\\").
  const size_t keep = path.find_last_not_of(kSeparators, cut);
  if (keep == std::string::npos) return path.substr(0, 1);
  // A drive path keeps its separator: "C:\x" gives "C:\" rather than "C:", which on Windows means
  // the drive's current folder.
  if (keep == 1 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, keep + 1);
}

namespace {

bool list_below(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
  std::vector<std::string> names;
  if (!list_dir(folder.c_str(), names)) return false;
  bool ok = true;
  for (const std::string& n : names) {
    const std::string path = join(folder, n);
    const Entry e = entry_at(path.c_str());
    if (e == Entry::File) out.push_back(prefix + n);
    else if (e == Entry::Folder) ok = list_below(path, prefix + n + "/", out) && ok;
  }
  return ok;
}

}  // namespace

bool list_files(const std::string& folder, std::vector<std::string>& out) {
  out.clear();
  return list_below(folder, "", out);
}

bool remove_tree(const std::string& path) {
  const Entry e = entry_at(path.c_str());
  if (e == Entry::Missing) return true;
  if (e == Entry::Folder) {
    std::vector<std::string> names;
    list_dir(path.c_str(), names);
    for (const std::string& n : names) remove_tree(join(path, n));
    remove_dir(path.c_str());
  } else {
    remove_file(path.c_str());
  }
  return entry_at(path.c_str()) == Entry::Missing;
}

}  // namespace kor::fsys
