#include "fleet/unit_changes.h"

#include <cstdlib>
#include <cstring>

#include "app/cp1251.h"
#include "app/file_system.h"
#include "fleet/fleet_run.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace kor::fleet {

namespace {

// Record and field marks git writes for us; neither can be in a subject.
constexpr char kRecord = '\x1e', kField = '\x1f';
const char kFormat[] = "--format=%x1e%H%x1f%ct%x1f%s%x1f%(trailers:key=Unit-Version,valueonly,separator=%x2c)";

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
  UnitChange c;
  std::vector<std::string> touched;  // the current commit's units, each once
  auto flush = [&] {
    for (const std::string& n : touched) out[n].push_back(c);
    touched.clear();
  };
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == kRecord) {
      flush();
      std::string_view f[4];
      size_t from = 1;
      for (int i = 0; i < 4; ++i) {
        const size_t sep = i < 3 ? line.find(kField, from) : std::string_view::npos;
        f[i] = line.substr(from, sep == std::string_view::npos ? std::string_view::npos : sep - from);
        from = sep == std::string_view::npos ? line.size() : sep + 1;
      }
      c.commit = std::string(f[0]);
      c.time = std::atoll(std::string(f[1]).c_str());
      c.subject = utf8_to_cp1251(std::string(f[2]));
      c.unitVersion = utf8_to_cp1251(std::string(f[3]));
      continue;
    }
    if (line.rfind("units/", 0) != 0 || c.commit.empty()) continue;
    const size_t slash = line.find('/', 6);
    if (slash == std::string_view::npos || slash == 6) continue;
    const std::string name(line.substr(6, slash - 6));
    bool seen = false;
    for (const std::string& t : touched) seen = seen || t == name;
    if (!seen) touched.push_back(name);
  }
  flush();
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
  if (git.run({"-c", "core.quotePath=false", "log", "--no-renames", "--name-only", kFormat, "--end-of-options", "HEAD",
               "--", "units/"},
              &log) != 0) {
    why = git.why();
    return false;
  }
  parse_unit_changes(log, out);
  return true;
}

}  // namespace kor::fleet
