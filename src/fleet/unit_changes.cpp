#include "fleet/unit_changes.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <cstring>

#include "app/cp1251.h"
#include "app/file_system.h"
#include "fleet/fleet_file.h"
#include "fleet/fleet_run.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace kor::fleet {

namespace {

// Record and field marks git writes for us; neither is in a commit message of ours.
constexpr char kRecord = '\x1e', kField = '\x1f';
const char kFormat[] = "--format=%x1e%H%x1f%ct%x1f%B";

// The value of a "Key: value" line of the message, the last one; "" without.
std::string trailer(std::string_view message, std::string_view key) {
  std::string value;
  size_t at = message.find('\n');
  while (at != std::string_view::npos && at < message.size()) {
    const size_t from = at + 1, end = std::min(message.find('\n', from), message.size());
    const std::string_view line = message.substr(from, end - from);
    if (line.size() > key.size() + 2 && line.substr(0, key.size()) == key && line.substr(key.size(), 2) == ": ")
      value = std::string(line.substr(key.size() + 2));
    at = end;
  }
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
  return value;
}

}  // namespace

void drop_git_repository_environment() {
  static const char* const kNames[] = {"GIT_DIR",          "GIT_WORK_TREE",          "GIT_INDEX_FILE",
                                       "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
                                       "GIT_NAMESPACE",    "GIT_CEILING_DIRECTORIES", "GIT_COMMON_DIR",
                                       "GIT_PREFIX",       "GIT_DISCOVERY_ACROSS_FILESYSTEM",
                                       "GIT_REPLACE_REF_BASE", "GIT_GRAFT_FILE",   "GIT_SHALLOW_FILE",
                                       "GIT_QUARANTINE_PATH", "GIT_INTERNAL_SUPER_PREFIX"};
  for (const char* n : kNames) {
#ifdef _WIN32
    _putenv((std::string(n) + "=").c_str());
#else
    unsetenv(n);
#endif
  }
}

void parse_unit_changes(const std::string& log, UnitChanges& out) {
  size_t at = log.find(kRecord);
  while (at != std::string::npos) {
    const size_t next = log.find(kRecord, at + 1);
    const std::string_view rec(log.data() + at + 1, (next == std::string::npos ? log.size() : next) - at - 1);
    at = next;
    const size_t f1 = rec.find(kField), f2 = f1 == std::string_view::npos ? f1 : rec.find(kField, f1 + 1);
    if (f2 == std::string_view::npos) continue;
    const std::string_view message = rec.substr(f2 + 1);
    const std::string_view subject = message.substr(0, message.find('\n'));
    std::string name = trailer(message, "Unit");
    if (name.empty() && subject.rfind("unit ", 0) == 0 && subject.find(':') != std::string_view::npos)
      name = std::string(subject.substr(5, subject.find(':') - 5));
    // Only a name a unit may have: it becomes a path.
    if (!unit_name_valid(name)) continue;
    UnitChange c;
    c.commit = std::string(rec.substr(0, f1));
    c.time = std::atoll(std::string(rec.substr(f1 + 1, f2 - f1 - 1)).c_str());
    c.subject = utf8_to_cp1251(std::string(subject));
    c.unitVersion = utf8_to_cp1251(trailer(message, "Unit-Version"));
    out[name].push_back(std::move(c));
  }
}

bool read_unit_changes(const std::string& history, const std::string& scratch, UnitChanges& out, std::string& why) {
  out.clear();
  if (!fsys::exists(fsys::join(history, ".git").c_str())) return true;
  drop_git_repository_environment();
  Git git(history, scratch);
  std::string log;
  const int head = git.run({"rev-parse", "-q", "--verify", "--end-of-options", "HEAD^{commit}"});
  if (head < 0) {
    why = git.why();
    return false;
  }
  if (head != 0) return true;  // nothing committed yet
  if (git.run({"log", "--no-decorate", "--no-show-signature", kFormat, "--end-of-options", "HEAD"}, &log) != 0) {
    why = git.why();
    return false;
  }
  parse_unit_changes(log, out);
  return true;
}

}  // namespace kor::fleet
