/*
 * Windows backend of the file-system layer. Every path arrives as code page 1251 text and goes
 * through wide() to the UTF-16 file functions, and names that come back are converted the other
 * way. A save writes a fresh temporary opened with no sharing, flushes it, and renames it over the
 * target with MOVEFILE_WRITE_THROUGH, so flush_folder has nothing left to do. A read takes the
 * file at its reported size and fails when fewer bytes arrive.
 */
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "app/cp1251.h"
#include "app/file_system.h"

namespace kor::fsys {

namespace {
std::wstring wide(const char* s) { return cp1251_to_wide(s); }
}  // namespace

bool set_current_dir(const char* path) { return SetCurrentDirectoryW(wide(path).c_str()) != 0; }

std::string current_dir() {
  wchar_t buf[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, buf);
  return wide_to_cp1251(buf);
}

bool make_dir(const char* path) { return CreateDirectoryW(wide(path).c_str(), nullptr) != 0; }

bool dir_exists(const char* path) {
  DWORD a = GetFileAttributesW(wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const char* path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

Created create_file(const char* path, bool keepExisting) {
  if (save_fails(path, SaveStep::Create)) return Created::Failed;
  // CREATE_NEW fails with ERROR_FILE_EXISTS when the name is taken, which tells a clash apart from
  // other failures.
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && keepExisting) {
    // OPEN_EXISTING with write access only proves the file can be written; unlike CREATE_ALWAYS,
    // it leaves its bytes alone.
    h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Created::Failed;
    CloseHandle(h);
    return Created::Exists;
  }
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS ? Created::Exists : Created::Failed;
  CloseHandle(h);
  return Created::Ok;
}

namespace {

// Returns once the rename itself is on the disk.
bool rename_over(const char* from, const char* to) {
  // MOVEFILE_REPLACE_EXISTING lets the source take the target's name in a single call even when
  // the target exists.
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

// The renames wait for the disk themselves (MOVEFILE_WRITE_THROUGH).
bool flush_folder(const char*) { return true; }

bool move_over(const char* from, const char* to) {
  // The file is opened for writing because FlushFileBuffers needs a handle with write access.
  HANDLE h = CreateFileW(wide(from).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const BOOL flushed = FlushFileBuffers(h);
  CloseHandle(h);
  return flushed && rename_over(from, to);
}

bool replace_file(const char* path, const uint8_t* data, size_t n) {
  std::string tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  const auto temp_name = [path](int k) { return std::string(path) + ".tmp" + (k ? std::to_string(k) : ""); };
  // Temporaries a killed save left go; one another save is writing (open,
  // shared with nobody) cannot be deleted and stays, and this save takes another name.
  for (int k = 0; k < 100; ++k) DeleteFileW(wide(temp_name(k).c_str()).c_str());
  for (int k = 0; k < 100 && h == INVALID_HANDLE_VALUE; ++k) {
    tmp = temp_name(k);
    // Share mode 0 keeps every other open of this temporary, including another save's delete, out
    // while it is written.
    h = CreateFileW(wide(tmp.c_str()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a name clash moves on to the next number; any other error ends the save.
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (size_t off = 0; ok && off < n;) {
    DWORD written = 0;
    // WriteFile takes a DWORD length, so the bytes go in pieces of at most 1 GiB; a 3 GiB buffer
    // takes three calls.
    const DWORD chunk = DWORD(std::min<size_t>(n - off, 1u << 30));
    // A zero-byte write counts as failure, so each pass of the loop either moves forward or stops
    // it.
    ok = WriteFile(h, data + off, chunk, &written, nullptr) && written > 0;
    off += written;
  }
  ok = ok && !save_fails(path, SaveStep::Write) && FlushFileBuffers(h);
  // CloseHandle comes before ok in the expression, so the handle is closed even after a failure.
  ok = CloseHandle(h) && ok;
  if (ok && rename_over(tmp.c_str(), path)) return true;
  DeleteFileW(wide(tmp.c_str()).c_str());
  return false;
}

ReadResult read_file(const char* path, std::vector<uint8_t>& out, size_t limit) {
  out.clear();
  // Others may read it at the same moment (a fleet's units read one fleet file) and replace it meanwhile.
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ReadResult::OpenFailed;
  const DWORD size = GetFileSize(h, nullptr);
  // INVALID_FILE_SIZE is reported as a failure to open, not as a short read.
  if (size == INVALID_FILE_SIZE) {
    CloseHandle(h);
    return ReadResult::OpenFailed;
  }
  out.assign(std::min(size_t(size), limit), 0);
  size_t got = 0;
  while (got < out.size()) {
    DWORD r = 0;
    // A read of zero bytes before the expected size means the file ended early; the loop stops and
    // the short result is rejected below.
    if (!ReadFile(h, out.data() + got, DWORD(out.size() - got), &r, nullptr) || r == 0) break;
    got += r;
  }
  CloseHandle(h);
  if (got == out.size()) return ReadResult::Ok;
  out.clear();
  return ReadResult::ReadFailed;
}

void remove_file(const char* path) { DeleteFileW(wide(path).c_str()); }

std::FILE* open_file(const char* path, const char* mode) { return _wfopen(wide(path).c_str(), cp1251_to_wide(mode).c_str()); }

bool make_dirs(const char* path) {
  const std::string p = path;
  // Each folder from the root down; the drive ("C:") and a share's
  // "\\server\share" are never made.
  size_t from = 0;
  // For "C:\a\b" the scan starts at index 3, after "C:\"; for "\\srv\share\a" it starts at the
  // separator after the share name.
  if (p.size() >= 2 && p[1] == ':') from = 3;
  else if (p.rfind("\\\\", 0) == 0 || p.rfind("//", 0) == 0) from = p.find_first_of("\\/", p.find_first_of("\\/", 2) + 1);
  for (size_t i = from; i != std::string::npos && i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '\\' || p[i] == '/') {
      // Each prefix that ends at a separator is created in turn. Errors, such as a folder that
      // already exists, are ignored, and only the final dir_exists check decides the result.
      if (i > 0) CreateDirectoryW(wide(p.substr(0, i).c_str()).c_str(), nullptr);
      if (i == p.size()) break;
    }
  }
  return dir_exists(path);
}

bool remove_dir(const char* path) { return RemoveDirectoryW(wide(path).c_str()) != 0; }

bool absolute_path(const char* path, std::string& out) {
  const std::wstring w = wide(path);
  // A first call with no buffer returns the size needed, terminator included; the second call must
  // then return less than that.
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return false;
  full.resize(got);
  out = wide_to_cp1251(full);
  return true;
}

Entry entry_at(const char* path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &d)) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Entry::Missing : Entry::Other;
  }
  // Reparse points are reported as links before the folder bit is tested, so list_files and
  // remove_tree never walk into them.
  if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Entry::Link;
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Entry::Folder;
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return Entry::Other;
  if (size) *size = (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  return Entry::File;
}

bool list_dir(const char* path, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW f;
  const HANDLE h = FindFirstFileW((wide(path) + L"\\*").c_str(), &f);
  // ERROR_FILE_NOT_FOUND means nothing in the folder matched, which gives an empty list rather
  // than a failure.
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring n = f.cFileName;
    if (n != L"." && n != L"..") names.push_back(wide_to_cp1251(n));
  } while (FindNextFileW(h, &f));
  FindClose(h);
  return true;
}

std::string temp_folder() {
  wchar_t buf[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // GetTempPathW returns the length without its terminator, or a larger needed size when the
  // buffer is short; anything out of range gives an empty string.
  std::wstring t(buf, n > 0 && n <= MAX_PATH ? n : 0);
  while (t.size() > 3 && (t.back() == L'\\' || t.back() == L'/')) t.pop_back();
  // The current folder is used when no temporary path is available.
  return t.empty() ? std::string(".") : wide_to_cp1251(t);
}

bool open_in_shell(const char* folder) {
  // The last error is cleared first, so an error code left by earlier calls is not read as this
  // call's result.
  SetLastError(0);
  ShellExecuteW(nullptr, nullptr, wide(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool open_document(const char* path) {
  if (entry_at(path) != Entry::File) return false;
  // A document is opened through the same shell call as a folder.
  return open_in_shell(path);
}

}  // namespace kor::fsys
