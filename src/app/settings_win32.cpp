/*
 * Keeps the settings in the per-user registry key named after app().appName, and registers the
 * parameter-file association under HKEY_CLASSES_ROOT. Each read or write opens the key, does its
 * work and closes it again, so no handle outlives a call. Texts go to and from the registry as
 * UTF-16 and are converted from or to code page 1251 at the edges; numbers are stored as
 * REG_DWORD. Here the registry, not a file, is the default store, and parent folders are created
 * one level at a time, skipping a drive letter.
 */
#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/cp1251.h"
#include "app/file_system.h"
#include "app/settings.h"

namespace kor {

namespace {

// The program's name comes from AppState; snprintf cuts the key at 99 characters if the name is
// too long.
void SettingsKeyName(char (&key)[100]) { std::snprintf(key, sizeof key, "Software\\ZEMRA\\%s", app().appName); }

class RegistryStore : public SettingsStore {
 public:
  bool ReadText(const char* name, char* buf, size_t size) override {
    HKEY k;
    char key[100];
    SettingsKeyName(key);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    // Taken in UTF-16: through the ANSI functions a 1251 text would pass the
    // system's own code page, which may not be 1251.
    std::wstring w(size + 1, L'\0');
    // cb is in bytes, for size + 1 wide characters. A value longer than that fails with
    // ERROR_MORE_DATA and is treated as missing.
    DWORD type = 0, cb = DWORD(w.size() * sizeof(wchar_t));
    LONG r = RegQueryValueExW(k, cp1251_to_wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(w.data()), &cb);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // A value stored without its terminator still has to end inside the buffer.
    w.resize(cb / sizeof(wchar_t));
    while (!w.empty() && w.back() == L'\0') w.pop_back();
    // The caller's limit is in bytes of 1251 text, so it is checked after conversion: the text
    // must be shorter than size to leave room for the terminator.
    const std::string text = wide_to_cp1251(w);
    if (text.size() >= size) return false;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return true;
  }

  bool ReadNumber(const char* name, uint32_t& out) override {
    HKEY k;
    char key[100];
    SettingsKeyName(key);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD type = 0, value = 0, cb = sizeof value;
    LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb);
    RegCloseKey(k);
    // A value of another type or size, such as a REG_SZ holding "200000", counts as missing.
    if (r != ERROR_SUCCESS || type != REG_DWORD || cb != sizeof value) return false;
    out = value;
    return true;
  }

  void Write(const std::vector<SettingValue>& values) override {
    HKEY k;
    char key[100];
    SettingsKeyName(key);
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
      return;
    for (const SettingValue& v : values) {
      // An empty name writes the key's default value, which the registry addresses by a null name.
      const char* name = v.name.empty() ? nullptr : v.name.c_str();
      if (v.number) {
        DWORD d = v.value;
        RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
      } else {
        const std::wstring w = cp1251_to_wide(v.text);
        // The byte count includes the terminating wide zero.
        RegSetValueExW(k, name ? cp1251_to_wide(name).c_str() : nullptr, 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(w.c_str()), DWORD((w.size() + 1) * sizeof(wchar_t)));
      }
    }
    RegCloseKey(k);
  }

  bool RegisterAssociation(const char* ext, const char* className, const char* programPath) override {
    if (!ext || !*ext || !className || !*className || !programPath || !*programPath) return false;
    char name[300];
    std::snprintf(name, sizeof name, ".%s", ext);
    HKEY k;
    // Only ERROR_ACCESS_DENIED on the extension key counts as a refusal. Any other failure still
    // goes on to write the command key.
    LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (r == ERROR_SUCCESS) {
      RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(className), DWORD(std::strlen(className)));
      RegCloseKey(k);
    } else if (r == ERROR_ACCESS_DENIED) {
      return false;
    }
    std::snprintf(name, sizeof name, "%s\\shell\\open\\command", className);
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
        ERROR_SUCCESS) {
      const std::wstring command = cp1251_to_wide(std::string(programPath) + " %1");
      RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     DWORD(command.size() * sizeof(wchar_t)));
      RegCloseKey(k);
    }
    // The class key of an earlier association.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "koreep_auto_file", 0, KEY_READ, &k) == ERROR_SUCCESS) {
      RegCloseKey(k);
      // The key is opened first only to learn whether it exists; SHDeleteKeyA then removes it
      // together with its subkeys.
      SHDeleteKeyA(HKEY_CLASSES_ROOT, "koreep_auto_file");
    }
    return true;
  }

  std::string Where() const override {
    char key[100];
    SettingsKeyName(key);
    return std::string("HKEY_CURRENT_USER\\") + key;
  }
};

}  // namespace

std::unique_ptr<SettingsStore> make_platform_settings_store() { return std::make_unique<RegistryStore>(); }

// Empty: on Windows there is no default settings file, because the registry is the default store.
std::string default_settings_file() { return ""; }

void make_parent_dirs(const std::string& file) {
  size_t slash = file.find_last_of("\\/");
  if (slash == std::string::npos) return;
  std::string dir = file.substr(0, slash);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '\\' || dir[i] == '/') {
      // For C:\data\f.ini this skips "C:" and creates only C:\data.
      if (i == 2 && dir[1] == ':') continue;  // a drive letter
      fsys::make_dir(dir.substr(0, i).c_str());
    }
  }
}

}  // namespace kor
