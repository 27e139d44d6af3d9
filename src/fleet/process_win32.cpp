/*
 * Does the same on Windows. start_process joins argv into one quoted command line, opens NUL and
 * the output files as inheritable handles, and starts the child with CreateProcessW, optionally
 * with an environment block built from this process's own. Names arrive in the program's
 * single-byte code page and are widened with cp1251_to_wide. Waiting goes through the process
 * handle that start_process stores in Child; exit_code closes it, so each child can be waited for
 * only once. FileLock holds its file open with no sharing, and stamp and read rewind that handle
 * to the start.
 */
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cstdlib>

#include "app/cp1251.h"
#include "fleet/process.h"

namespace kor::fleet {

namespace {

// The quoting CommandLineToArgvW and the C runtime undo.
std::wstring quote(const std::wstring& a) {
  // An argument with no space, tab or quote goes as it is. An empty one is quoted, so it survives
  // as "". Backslashes matter only before a quote: a\"b becomes "a\\\"b", since the one pending
  // backslash is written 1*2+1 = 3 times before the quote.
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Before anything other than a quote, pending backslashes are written as they were.
    q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, L'\\');
  return q + L"\"";
}

HANDLE open_for_child(const std::string& path, bool write) {
  // Inheritable, because the child receives these handles through STARTUPINFO with inheritance
  // turned on.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  // For reading, the path is ignored and NUL is opened; for writing, the file is created or
  // emptied, and others may still read it meanwhile.
  return CreateFileW(write ? cp1251_to_wide(path).c_str() : L"NUL", write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool same_name(const std::wstring& a, const std::wstring& b) {
  // Ordinal comparison ignoring case, so Path and PATH are one name.
  return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// The block CreateProcessW takes: NAME=value strings, each ended by a zero, one more at the end.
std::wstring environment_block(const ChildEnv& env) {
  std::vector<std::wstring> drop, set;
  for (const std::string& d : env.drop) drop.push_back(cp1251_to_wide(d));
  for (const std::string& e : env.set) set.push_back(cp1251_to_wide(e));
  std::wstring block;
  wchar_t* all = GetEnvironmentStringsW();
  for (const wchar_t* e = all; e && *e; e += wcslen(e) + 1) {
    const std::wstring entry = e;
    // "=C:=C:\..." entries are the per-drive folders: kept as they are.
    const std::wstring name = entry.substr(0, entry.find(L'=', 1));
    bool dropped = false;
    for (const std::wstring& d : drop) dropped = dropped || same_name(d, name);
    for (const std::wstring& v : set) dropped = dropped || same_name(v.substr(0, v.find(L'=')), name);
    if (!dropped) block += entry + L'\0';
  }
  if (all) FreeEnvironmentStringsW(all);
  for (const std::wstring& v : set) block += v + L'\0';
  // The last extra zero ends the block.
  return block + L'\0';
}

int exit_code(HANDLE h) {
  // Stays 1 if the code cannot be read; the handle is closed either way.
  DWORD code = 1;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  return int(code);
}

}  // namespace

std::string find_on_path(const std::string& name) {
  const wchar_t* p = _wgetenv(L"PATH");
  const std::wstring paths = p ? p : L"";
  // ".exe" is always added, so callers give the name without it.
  const std::wstring file = cp1251_to_wide(name) + L".exe";
  for (size_t from = 0; from <= paths.size();) {
    const size_t semi = std::min(paths.find(L';', from), paths.size());
    std::wstring dir = paths.substr(from, semi - from);
    from = semi + 1;
    // Quotes around a PATH entry are removed.
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    // Only a drive's or a share's absolute folder: a relative one is the current folder's.
    const bool absolute = (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) ||
                          dir.rfind(L"\\\\", 0) == 0;
    if (!absolute) continue;
    const std::wstring cand = dir + (dir.back() == L'\\' || dir.back() == L'/' ? L"" : L"\\") + file;
    const DWORD a = GetFileAttributesW(cand.c_str());
    // Any file of that name that is not a folder is taken.
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) return wide_to_cp1251(cand);
  }
  return "";
}

bool start_process(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile,
                   Child& child, std::string& why, const ChildEnv* env) {
  std::wstring line;
  for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + quote(cp1251_to_wide(a));
  HANDLE in = open_for_child("", false);
  HANDLE out = open_for_child(outFile, true);
  // With errFile empty, standard output and standard error share one handle, closed once below.
  HANDLE err = errFile.empty() ? out : open_for_child(errFile, true);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // A program given with its folder is that file: never one the search would find first.
  const std::wstring app = cp1251_to_wide(argv[0]);
  const bool hasFolder = app.find_first_of(L"\\/") != std::wstring::npos;
  std::wstring block = env ? environment_block(*env) : std::wstring();
  // When an output file failed to open, CreateProcessW is never called, and e holds that open's
  // error.
  const BOOL ok = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                  CreateProcessW(hasFolder ? app.c_str() : nullptr, line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | (env ? CREATE_UNICODE_ENVIRONMENT : 0),
                                 env ? block.data() : nullptr, nullptr, &si, &pi);
  // Read before the CloseHandle calls can change the last error.
  const DWORD e = GetLastError();
  // The child holds its own inherited copies, so ours are closed whether or not it started.
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != out && err != INVALID_HANDLE_VALUE) CloseHandle(err);
  if (!ok) {
    why = argv[0] + ": error " + std::to_string(e);
    return false;
  }
  // The thread handle is not needed; the process handle is kept in child.handle for waiting.
  CloseHandle(pi.hThread);
  child.id = pi.dwProcessId;
  child.handle = reinterpret_cast<intptr_t>(pi.hProcess);
  return true;
}

static Usage usage_of(HANDLE h) {
  Usage u;
  FILETIME created, ended, kernel, user;
  if (GetProcessTimes(h, &created, &ended, &kernel, &user)) {
    const auto ticks = [](const FILETIME& f) { return (unsigned long long)f.dwHighDateTime << 32 | f.dwLowDateTime; };
    // FILETIME counts 100-nanosecond units, so 25,000,000 ticks become 2.5 seconds.
    u.cpuSeconds = double(ticks(kernel) + ticks(user)) / 1e7;
  }
  // The counters' call lives in kernel32 from Windows 7 on; looked up so that nothing else need be linked.
  struct Counters {
    DWORD cb;
    DWORD pageFaults;
    SIZE_T peakWorkingSet, workingSet, quotaPeakPaged, quotaPaged, quotaPeakNonPaged, quotaNonPaged, pagefile,
        peakPagefile;
  } c{};
  c.cb = sizeof c;
  using Get = BOOL(WINAPI*)(HANDLE, Counters*, DWORD);
  if (const auto get = reinterpret_cast<Get>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "K32GetProcessMemoryInfo"))))
    if (get(h, &c, c.cb)) u.peakKb = (long long)(c.peakWorkingSet / 1024);
  return u;
}

int wait_any(std::vector<Child>& running, int& status, Usage* usage) {
  if (running.empty()) return -1;
  std::vector<HANDLE> hs;
  for (const Child& c : running) hs.push_back(reinterpret_cast<HANDLE>(c.handle));
  // One wait takes at most MAXIMUM_WAIT_OBJECTS handles: more are waited for in
  // groups, each in turn for a moment, until one of them ends.
  const size_t groups = (hs.size() + MAXIMUM_WAIT_OBJECTS - 1) / MAXIMUM_WAIT_OBJECTS;
  for (size_t g = 0;; g = (g + 1) % groups) {
    const size_t from = g * MAXIMUM_WAIT_OBJECTS;
    // The last group may be smaller: 70 handles, with 64 per wait, give two groups, the second
    // starting at 64 with 6.
    const DWORD n = DWORD(std::min<size_t>(hs.size() - from, MAXIMUM_WAIT_OBJECTS));
    const DWORD r = WaitForMultipleObjects(n, hs.data() + from, FALSE, groups == 1 ? INFINITE : 20);
    if (r == WAIT_TIMEOUT) continue;
    // A failure or abandoned wait, or any result past the group, gives -1.
    if (r >= WAIT_OBJECT_0 + n) return -1;
    const size_t i = from + (r - WAIT_OBJECT_0);
    // Usage is read before exit_code closes the handle.
    if (usage) *usage = usage_of(hs[i]);
    status = exit_code(hs[i]);
    return int(i);
  }
}

int wait_child(Child& c) {
  HANDLE h = reinterpret_cast<HANDLE>(c.handle);
  WaitForSingleObject(h, INFINITE);
  return exit_code(h);
}

std::string self_program() {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(sizeof buf / sizeof buf[0]));
  return n ? wide_to_cp1251(std::wstring(buf, n)) : std::string("korsync-cli.exe");
}

FileLock::FileLock() : handle_(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)) {}
FileLock::~FileLock() {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// No sharing: a second opener is refused while this one holds it.
bool FileLock::try_lock(const std::string& path) {
  // Share mode 0 makes any other open of the file fail while this handle is held; OPEN_ALWAYS
  // creates the file when it is missing.
  HANDLE h = CreateFileW(cp1251_to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

bool FileLock::stamp(const std::string& text) {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  DWORD written = 0;
  // The pointer goes to 0 and SetEndOfFile cuts the file there before the text is written.
  return h != INVALID_HANDLE_VALUE && SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(h) &&
         WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
}

bool FileLock::read(std::string& text) {
  text.clear();
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  // Rewinds to the start, so a read after a stamp sees the whole file.
  if (h == INVALID_HANDLE_VALUE || SetFilePointer(h, 0, nullptr, FILE_BEGIN) != 0) return false;
  char buf[512];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) return false;
    if (n == 0) return true;
    text.append(buf, n);
  }
}

}  // namespace kor::fleet
