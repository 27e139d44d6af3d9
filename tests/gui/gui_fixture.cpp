/*
 * Test support for the main-window tests: helpers that write and read the program's user registry
 * key and a fake FTDI adapter enumeration, and the MainWindowTest methods. SetUp wipes the
 * registry and app state and marks the program as already registered. Start installs a hook that
 * records each message box in boxes and answers it at once, then starts the window and handles its
 * posted messages. TearDown stops the window if it was started and wipes the registry again.
 * DropBlock and ChooseFile build what a file drop and an open-file dialog hand the window, turning
 * 1251 paths into UTF-16.
 */
#include "gui_fixture.h"

#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>

#include "app/app_state.h"
#include "app/cp1251.h"
#include "app/settings.h"

namespace kor::test {

namespace {

// The user key the program keeps its values under; WipeRegistry removes its parent.
constexpr char kUserKey[] = "Software\\ZEMRA\\Korsync";
constexpr char kEnumKey[] = "SYSTEM\\ControlSet001\\Services\\FTSER2K\\Enum";

void SetValue(HKEY root, const char* key, const char* name, DWORD type, const void* data, DWORD size) {
  // Creates the key when it is missing; a failed ASSERT returns from this helper only.
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS) << key;
  RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(k);
}

}  // namespace

void WipeRegistry() {
  // Removes the whole vendor tree, the three file-association keys and the fake adapters.
  SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\ZEMRA");
  for (const char* k : {".koreep", "koreep_auto_f", "koreep_auto_file"}) SHDeleteKeyA(HKEY_CLASSES_ROOT, k);
  RemoveAdapters();
}

void SetUserValue(const char* name, const std::string& text) {
  // The size counts the terminating zero, as REG_SZ data carries it.
  SetValue(HKEY_CURRENT_USER, kUserKey, name, REG_SZ, text.c_str(), DWORD(text.size() + 1));
}

void SetUserValue(const char* name, DWORD value) {
  SetValue(HKEY_CURRENT_USER, kUserKey, name, REG_DWORD, &value, sizeof value);
}

bool UserText(const char* name, std::string& out) {
  char buf[600] = {};
  // One byte less than the buffer, so the zero-filled last byte always ends the text; false when
  // the value is missing or not REG_SZ.
  DWORD cb = sizeof buf - 1;
  if (RegGetValueA(HKEY_CURRENT_USER, kUserKey, name, RRF_RT_REG_SZ, nullptr, buf, &cb) != ERROR_SUCCESS)
    return false;
  out = buf;
  return true;
}

bool UserNumber(const char* name, DWORD& out) {
  DWORD cb = sizeof out;
  return RegGetValueA(HKEY_CURRENT_USER, kUserKey, name, RRF_RT_REG_DWORD, nullptr, &out, &cb) == ERROR_SUCCESS;
}

std::string ClassesDefault(const char* key) {
  char buf[600] = {};
  LONG cb = sizeof buf - 1;
  // Reads the key's default value; any failure gives "".
  if (RegQueryValueA(HKEY_CLASSES_ROOT, key, buf, &cb) != ERROR_SUCCESS) return "";
  return buf;
}

bool ClassesKeyExists(const char* key) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

void AddAdapter(int n, const std::string& serial, const char* port) {
  // Entry n under the enumeration key holds the instance id, and that instance's Device Parameters
  // key holds PortName, so both must be written for a port to be found.
  const std::string id = "FTDIBUS\\VID_0403+PID_6001+" + serial + "\\0000";
  const std::string name = std::to_string(n);
  SetValue(HKEY_LOCAL_MACHINE, kEnumKey, name.c_str(), REG_SZ, id.c_str(), DWORD(id.size() + 1));
  const std::string params = "SYSTEM\\ControlSet001\\Enum\\" + id + "\\Device Parameters";
  SetValue(HKEY_LOCAL_MACHINE, params.c_str(), "PortName", REG_SZ, port, DWORD(std::strlen(port) + 1));
}

void SetAdapterCount(DWORD count) { SetValue(HKEY_LOCAL_MACHINE, kEnumKey, "Count", REG_DWORD, &count, sizeof count); }

void RemoveAdapters() {
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\ControlSet001\\Services\\FTSER2K");
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\ControlSet001\\Enum\\FTDIBUS");
}

void MainWindowTest::SetUp() {
  // Registry and app state are wiped before each test, so no test inherits the previous one's
  // settings.
  WipeRegistry();
  reset_app_state();
  set_settings_file("");
  // Registered already: the first-run notice is a test of its own.
  char program[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  SetUserValue("last_app_path", std::string(program));
}

void MainWindowTest::TearDown() {
  // The window is stopped first, so it is gone before its keys are removed.
  Stop();
  WipeRegistry();
}

void MainWindowTest::Start() {
  gui::SetMessageBoxHook([this](HWND owner, const char* t, const char* c, UINT type) {
    boxes.push_back({owner, t, c, type});
    // Yes/No questions get the fixture's answer, IDNO unless a test changes it; every other box
    // gets IDOK.
    return (type & MB_TYPEMASK) == MB_YESNO ? answer : IDOK;
  });
  ASSERT_TRUE(gui::StartUp(GetModuleHandleA(nullptr)));
  started = true;
  // Messages posted during start-up are handled before the test acts.
  gui::PumpPendingMessages();
}

void MainWindowTest::Stop() {
  // Does nothing unless Start got this far, so TearDown can call it for tests that never started
  // the window.
  if (!started) return;
  gui::ShutDown();
  started = false;
}

std::string MainWindowTest::text(HWND h) const {
  wchar_t buf[600] = {};
  // Read as UTF-16 and converted to 1251 so Cyrillic titles compare with the tests' 1251 literals;
  // at most 599 characters are read.
  GetWindowTextW(h, buf, 600);
  return wide_to_cp1251(buf);
}

bool MainWindowTest::italic(HWND h) const {
  // If the control has no font set, WM_GETFONT gives null, GetObjectA fills nothing and the result
  // is false.
  HFONT f = reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0));
  LOGFONTA lf = {};
  GetObjectA(f, sizeof lf, &lf);
  return lf.lfItalic != 0;
}

RECT MainWindowTest::place(int id) const {
  RECT r;
  GetWindowRect(item(id), &r);
  // Both corners go from screen coordinates to the main window's client coordinates.
  MapWindowPoints(nullptr, main(), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void MainWindowTest::command(int id, int code) { SendMessageA(main(), WM_COMMAND, MAKEWPARAM(id, code), 0); }

void MainWindowTest::selectTab(int tab) {
  HWND t = item(IDC_TAB);
  SendMessageA(t, TCM_SETCURSEL, WPARAM(tab), 0);
  NMHDR h = {t, IDC_TAB, UINT(TCN_SELCHANGE)};
  SendMessageA(main(), WM_NOTIFY, IDC_TAB, LPARAM(&h));
}

HGLOBAL DropBlock(const std::vector<std::string>& files) {
  // The header, then the names, each ended by a zero, and one more zero at the end.
  std::wstring names;
  for (const std::string& f : files) names += cp1251_to_wide(f) + L'\0';
  names += L'\0';
  // GHND gives zeroed movable memory, so the drop point and fNC stay zero; for {"a", "b"} the
  // names are L"a\0b\0\0", five characters after the header.
  HGLOBAL mem = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* df = static_cast<DROPFILES*>(GlobalLock(mem));
  // pFiles is the offset of the names from the block start, and fWide marks them as UTF-16.
  df->pFiles = sizeof(DROPFILES);
  df->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(mem);
  return mem;
}

void ChooseFile(OPENFILENAMEW& ofn, const std::string& path) {
  const std::wstring w = cp1251_to_wide(path);
  // Strictly less, so the path and its terminating zero fit in nMaxFile.
  ASSERT_LT(w.size(), ofn.nMaxFile);
  std::memcpy(ofn.lpstrFile, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
}

void MainWindowTest::drop(const std::vector<std::string>& files) {
  SendMessageW(main(), WM_DROPFILES, WPARAM(DropBlock(files)), 0);
}

std::vector<std::string> MainWindowTest::boxTexts() const {
  std::vector<std::string> out;
  for (const BoxShown& b : boxes) out.push_back(b.text);
  return out;
}

}  // namespace kor::test
