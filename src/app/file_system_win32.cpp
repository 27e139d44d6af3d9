#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "app/file_system.h"

namespace kor::fsys {

bool set_current_dir(const char* path) { return SetCurrentDirectoryA(path) != 0; }

std::string current_dir() {
  char buf[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, buf);
  return buf;
}

void make_dir(const char* path) { CreateDirectoryA(path, nullptr); }

bool dir_exists(const char* path) {
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

Created create_file(const char* path, bool keepExisting) {
  if (save_fails(path, SaveStep::Create)) return Created::Failed;
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && keepExisting) {
    h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Created::Failed;
    CloseHandle(h);
    return Created::Exists;
  }
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS ? Created::Exists : Created::Failed;
  CloseHandle(h);
  return Created::Ok;
}

namespace {

std::wstring wide(const char* s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  std::wstring w(size_t(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
  w.resize(w.size() - 1);
  return w;
}

// Returns once the rename itself is on the disk.
bool rename_over(const char* from, const char* to) {
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

// The renames wait for the disk themselves (MOVEFILE_WRITE_THROUGH).
bool flush_folder(const char*) { return true; }

bool move_over(const char* from, const char* to) {
  HANDLE h = CreateFileA(from, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const BOOL flushed = FlushFileBuffers(h);
  CloseHandle(h);
  return flushed && rename_over(from, to);
}

bool replace_file(const char* path, const uint8_t* data, size_t n) {
  std::string tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  // A temporary left by a run that died is not taken over; another name is.
  for (int k = 0; k < 100 && h == INVALID_HANDLE_VALUE; ++k) {
    tmp = std::string(path) + ".tmp" + (k ? std::to_string(k) : "");
    h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (size_t off = 0; ok && off < n;) {
    DWORD written = 0;
    const DWORD chunk = DWORD(std::min<size_t>(n - off, 1u << 30));
    ok = WriteFile(h, data + off, chunk, &written, nullptr) && written > 0;
    off += written;
  }
  ok = ok && !save_fails(path, SaveStep::Write) && FlushFileBuffers(h);
  ok = CloseHandle(h) && ok;
  if (ok && rename_over(tmp.c_str(), path)) return true;
  DeleteFileA(tmp.c_str());
  return false;
}

ReadResult read_file(const char* path, std::vector<uint8_t>& out, size_t limit) {
  out.clear();
  HANDLE h = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ReadResult::OpenFailed;
  const DWORD size = GetFileSize(h, nullptr);
  if (size == INVALID_FILE_SIZE) {
    CloseHandle(h);
    return ReadResult::OpenFailed;
  }
  out.assign(std::min(size_t(size), limit), 0);
  size_t got = 0;
  while (got < out.size()) {
    DWORD r = 0;
    if (!ReadFile(h, out.data() + got, DWORD(out.size() - got), &r, nullptr) || r == 0) break;
    got += r;
  }
  CloseHandle(h);
  if (got == out.size()) return ReadResult::Ok;
  out.clear();
  return ReadResult::ReadFailed;
}

void remove_file(const char* path) { DeleteFileA(path); }

bool open_in_shell(const char* folder) {
  SetLastError(0);
  ShellExecuteA(nullptr, nullptr, folder, nullptr, nullptr, SW_SHOWNORMAL);
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace kor::fsys
