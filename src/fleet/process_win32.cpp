#include <windows.h>

#include "app/cp1251.h"
#include "fleet/process.h"

namespace kor::fleet {

namespace {

// The quoting CommandLineToArgvW and the C runtime undo.
std::wstring quote(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, L'\\');
  return q + L"\"";
}

HANDLE open_for_child(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(write ? cp1251_to_wide(path).c_str() : L"NUL", write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

int exit_code(HANDLE h) {
  DWORD code = 1;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  return int(code);
}

}  // namespace

bool start_process(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile,
                   Child& child, std::string& why) {
  std::wstring line;
  for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + quote(cp1251_to_wide(a));
  HANDLE in = open_for_child("", false);
  HANDLE out = open_for_child(outFile, true);
  HANDLE err = errFile.empty() ? out : open_for_child(errFile, true);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const BOOL ok = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                  CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  const DWORD e = GetLastError();
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != out && err != INVALID_HANDLE_VALUE) CloseHandle(err);
  if (!ok) {
    why = argv[0] + ": error " + std::to_string(e);
    return false;
  }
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
  const DWORD r = WaitForMultipleObjects(DWORD(hs.size()), hs.data(), FALSE, INFINITE);
  if (r >= WAIT_OBJECT_0 + hs.size()) return -1;
  const size_t i = r - WAIT_OBJECT_0;
  if (usage) *usage = usage_of(hs[i]);
  status = exit_code(hs[i]);
  return int(i);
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
  HANDLE h = CreateFileW(cp1251_to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

}  // namespace kor::fleet
