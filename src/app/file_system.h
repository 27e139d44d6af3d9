// The few file-system calls the data folder needs, one backend per platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kor::fsys {

constexpr char kSep =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

enum class Created { Ok, Exists, Failed };

bool set_current_dir(const char* path);
std::string current_dir();
bool make_dir(const char* path);  // an existing folder is fine; true when made now
bool dir_exists(const char* path);
bool exists(const char* path);  // a file or a folder
// Creates the file and closes it again. With keepExisting a file already there
// is only opened for writing, to see that it can be, and left as it is (Exists).
Created create_file(const char* path, bool keepExisting);
// The bytes become the file's whole content, or the file is left as it was: they
// go to a temporary file in the same folder, reach the disk, and the temporary
// is renamed over the file (the folder entry flushed too). On any failure the
// temporary is removed. A new file is made the same way.
bool replace_file(const char* path, const uint8_t* data, size_t n);
// Renames `from` over `to` in one step once from's bytes are on the disk.
bool move_over(const char* from, const char* to);
// Flushes a folder's entries (made, renamed or removed files) to the disk.
bool flush_folder(const char* path);
enum class ReadResult { Ok, OpenFailed, ReadFailed };
// The whole file, or its first `limit` bytes. A read that stops before the size
// the file had when it was opened fails: a cut text must never pass for the file.
ReadResult read_file(const char* path, std::vector<uint8_t>& out, size_t limit = SIZE_MAX);
void remove_file(const char* path);
// Paths are the program's text: code page 1251 on Windows, where every file
// function takes them as UTF-16 converted here (never through the system's own
// code page, which may not be 1251), and the bytes as given elsewhere.
std::FILE* open_file(const char* path, const char* mode);
// The folder and every missing one above it; true when it is there after.
bool make_dirs(const char* path);
bool remove_dir(const char* path);  // an empty folder
// The path against the current folder (nothing is resolved); false when it cannot be made.
bool absolute_path(const char* path, std::string& out);
enum class Entry { Missing, File, Folder, Link, Other };
// What the path names itself (a link is not followed); a file's size in *size.
Entry entry_at(const char* path, uint64_t* size = nullptr);
// Folder and name joined with the separator; the name's own '/' stay.
inline std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/' || folder.back() == kSep) return folder + name;
  return folder + kSep + name;
}
// The last part of a path (after its last separator), and what is before it.
std::string file_name(const std::string& path);
std::string parent_folder(const std::string& path);
// The names a folder holds (not "." and ".."), in no set order; false when it cannot be read.
bool list_dir(const char* path, std::vector<std::string>& names);
// Every file below a folder, '/'-separated from it; links are not followed.
// False when a folder below it cannot be read.
bool list_files(const std::string& folder, std::vector<std::string>& out);
// A file, or a folder with all it holds (a link itself, not what it names);
// true when nothing is left of it.
bool remove_tree(const std::string& path);
// Where temporary files go: TMPDIR or /tmp; Windows' temporary folder.
std::string temp_folder();
// Opens a folder in the desktop shell; false when the folder is not there.
bool open_in_shell(const char* folder);
// Opens a file with the desktop's program for it (a page in the browser);
// false when it is no file.
bool open_document(const char* path);

// Tests make a save fail as a locked file (at its creation) or a full disk (at
// its write) would. The hook answers true for a call that must fail; a failed
// Write comes once the temporary file holds the bytes, so what it leaves shows.
enum class SaveStep { Create, Write };
using SaveFault = bool (*)(const char* path, SaveStep step);
void set_save_fault(SaveFault f);  // null: no faults
bool save_fails(const char* path, SaveStep step);

}  // namespace kor::fsys
