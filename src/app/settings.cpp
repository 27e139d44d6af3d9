/*
 * Settings sit behind a SettingsStore: the platform's own store by default, or, once
 * set_settings_file names a path, an INI file whose [appName] section holds name=value lines. The
 * store is created on first use and dropped whenever the file changes. Each Read/Write function
 * below maps one setting to named values. SettingsStartUp records the data folder and, when the
 * program's path differs from last_app_path, registers the file association and stores the new
 * path.
 */
#include "app/settings.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/file_system.h"
#include "app/lines.h"
#include "app/operator.h"

namespace kor {

namespace {

std::unique_ptr<SettingsStore> g_store;
std::string g_file;

// One [section] of name=value lines; the rest of the file is kept as it was.
class IniStore : public SettingsStore {
 public:
  explicit IniStore(std::string path) : path_(std::move(path)) {}

  bool ReadText(const char* name, char* buf, size_t size) override {
    std::string v;
    // A value that does not fit in size bytes together with its terminator counts as absent, and
    // buf is left untouched.
    if (!Find(name, v) || v.size() + 1 > size) return false;
    std::memcpy(buf, v.c_str(), v.size() + 1);
    return true;
  }

  bool ReadNumber(const char* name, uint32_t& out) override {
    std::string v;
    // Only plain decimal digits are accepted, at most ten of them; "4294967296" has ten digits but
    // is above 0xFFFFFFFF and is rejected below.
    if (!Find(name, v) || v.empty() || v.size() > 10 || v.find_first_not_of("0123456789") != std::string::npos)
      return false;
    unsigned long long n = std::stoull(v);
    if (n > 0xFFFFFFFFull) return false;
    out = uint32_t(n);
    return true;
  }

  void Write(const std::vector<SettingValue>& values) override {
    std::vector<std::string> lines;
    // An unreadable file is not rewritten, so what it holds outside the section is never lost.
    if (!Lines(lines)) return;
    for (std::string& line : lines)
      if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string header = std::string("[") + app().appName + "]";
    for (const SettingValue& v : values) {
      if (v.name.empty()) continue;  // the registry key's default value has no use here
      std::string line = v.name + "=" + (v.number ? std::to_string(v.value) : v.text);
      bool in = false, done = false;
      // Both start at lines.size(), meaning not found; sectionEnd stays there when the section
      // runs to the end of the file.
      size_t sectionEnd = lines.size(), sectionAt = lines.size();
      // The lines are scanned again for each value, so a section or line added for an earlier
      // value is found by later ones.
      for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::string t = trim(lines[i]);
        if (!t.empty() && t[0] == '[') {
          if (in) {
            sectionEnd = i;
            break;
          }
          in = t == header;
          if (in) sectionAt = i;
          continue;
        }
        size_t eq = t.find('=');
        // The first line in the section whose trimmed key equals the name is rewritten whole, so
        // any spacing it had is lost.
        if (in && eq != std::string::npos && trim(t.substr(0, eq)) == v.name) {
          lines[i] = line;
          done = true;
        }
      }
      if (done) continue;
      // Without the section, one is appended at the end, after a blank line unless the file
      // already ends with one.
      if (sectionAt == lines.size()) {
        if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back("");
        lines.push_back(header);
        lines.push_back(line);
      } else {
        // After the section's last value, before any blank lines that close it.
        size_t at = sectionEnd;
        while (at > sectionAt + 1 && trim(lines[at - 1]).empty()) --at;
        // Example: with the lines [A], x=1, a blank, [B], sectionAt is 0 and sectionEnd is 3; at
        // moves back to 2, so the new line goes right after x=1.
        lines.insert(lines.begin() + long(at), line);
      }
    }
    make_parent_dirs(path_);
    std::string text;
    // Each line gets an LF, so the file always ends with one.
    for (const std::string& l : lines) text += l + '\n';
    // The old file stays whole until the new one is on the disk. The window
    // says nothing of it; the command line must not call it done.
    if (!fsys::replace_file(path_.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size()))
      op().SilentFailure(("Не удалось записать файл настроек " + path_).c_str());
  }

  bool RegisterAssociation(const char*, const char*, const char*) override { return false; }

  std::string Where() const override { return path_; }

 private:
  bool Find(const char* name, std::string& value) const {
    const std::string header = std::string("[") + app().appName + "]";
    bool inSection = false;
    std::vector<std::string> lines;
    if (!Lines(lines)) return false;
    for (const std::string& line : lines) {
      std::string t = trim(line);
      // Lines that start with ';' or '#' are comments and are skipped even inside the section.
      if (t.empty() || t[0] == ';' || t[0] == '#') continue;
      if (t[0] == '[') {
        inSection = t == header;
        continue;
      }
      size_t eq = t.find('=');
      if (!inSection || eq == std::string::npos) continue;
      if (trim(t.substr(0, eq)) == name) {
        value = trim(t.substr(eq + 1));
        return true;
      }
    }
    return false;
  }

  // The file's lines, none when there is no file; false (said once) when it is
  // there but cannot be read: that is no empty file, and nothing may replace it.
  bool Lines(std::vector<std::string>& out) const {
    out.clear();
    std::vector<uint8_t> bytes;
    if (fsys::read_file(path_.c_str(), bytes) != fsys::ReadResult::Ok) {
      // A file that does not exist yet reads as empty, so the first Write creates it.
      if (fsys::entry_at(path_.c_str()) == fsys::Entry::Missing) return true;
      if (!unreadableSaid_) op().SilentFailure(("Не удалось прочитать файл настроек " + path_).c_str());
      unreadableSaid_ = true;
      return false;
    }
    out = split_lines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
  }

  std::string path_;
  mutable bool unreadableSaid_ = false;
};

}  // namespace

std::unique_ptr<SettingsStore> make_ini_settings_store(const std::string& path) {
  return std::make_unique<IniStore>(path);
}

SettingsStore& settings_store() {
  // The INI file is used only when a path was set; otherwise the platform store is created.
  if (!g_store) g_store = g_file.empty() ? make_platform_settings_store() : make_ini_settings_store(g_file);
  return *g_store;
}

void set_settings_file(const std::string& path) {
  g_file = path;
  // Dropping the store makes the next settings_store() call open the new file.
  g_store.reset();
}

void SettingsStartUp(const char* programPath) {
  AppState& a = app();
  // The current directory at start-up is the data folder until a stored m_path replaces it.
  std::snprintf(a.dataFolder, sizeof a.dataFolder, "%s", fsys::current_dir().c_str());
  char program[260];
  std::snprintf(program, sizeof program, "%s", programPath ? programPath : "");
  SettingsStore& store = settings_store();
  char last[260];
  // Nothing is registered when the stored path already matches the program's path.
  if (store.ReadText("last_app_path", last, sizeof last) && std::strncmp(last, program, sizeof last) == 0) return;
  // IniStore::RegisterAssociation always returns false, so with a settings file last_app_path is
  // never written here.
  if (!program[0] || !store.RegisterAssociation("koreep", "koreep_auto_f", program)) return;
  a.registeredDefault = true;
  SettingValue v;
  v.name = "last_app_path";
  v.text = program;
  store.Write({v});
}

void ReadDataFolderSetting() {
  char path[260];
  // An empty value names no folder; the current one is kept then.
  if (!settings_store().ReadText("m_path", path, sizeof path) || !path[0]) return;
  AppState& a = app();
  std::memset(a.dataFolder, 0, sizeof a.dataFolder);
  std::snprintf(a.dataFolder, sizeof a.dataFolder, "%s", path);
}

// Only these two speeds are restored from settings; any other stored number leaves app().speed as
// it was.
bool SpeedRestorable(uint32_t speed) { return speed == 200000 || speed == 115200; }

void ReadSpeedSetting() {
  uint32_t speed = 0;
  if (settings_store().ReadNumber("bdrate", speed) && SpeedRestorable(speed)) app().speed = int(speed);
}

void WriteDataFolderSetting(const char* path) {
  SettingValue folder, size, def;
  folder.name = "m_path";
  folder.text = path;
  size.name = "m_path size in bytes";
  size.number = true;
  // The length is stored with the terminator counted: "C:\d" gives 5.
  size.value = uint32_t(std::strlen(path) + 1);
  // The INI store skips this empty-named value.
  def.name = "";
  settings_store().Write({folder, size, def});
}

void WriteSpeedSetting(int speed) {
  SettingValue v;
  v.name = "bdrate";
  v.number = true;
  v.value = uint32_t(speed);
  settings_store().Write({v});
}

void ReadFastSetting() {
  uint32_t on = 0;
  // Any non-zero number turns fast mode on; a missing or invalid value leaves it as it was.
  if (settings_store().ReadNumber("fast", on)) app().fastMode = on != 0;
}

std::string LogSetting() {
  char path[260] = {};
  // A missing or too-long value gives an empty string.
  return settings_store().ReadText("log", path, sizeof path) ? path : "";
}

std::string PortSetting() {
  char url[260] = {};
  return settings_store().ReadText("port", url, sizeof url) ? url : "";
}

void WriteFastSetting(bool on) {
  SettingValue v;
  v.name = "fast";
  v.number = true;
  v.value = on ? 1 : 0;
  settings_store().Write({v});
}

}  // namespace kor
