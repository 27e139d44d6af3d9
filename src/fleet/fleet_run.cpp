/*
 * Backs up every unit of a fleet by starting one korsync child per unit, keeping at most jobs of
 * them running at once. Each child's manifest is checked as it finishes, and a changed, complete
 * backup is committed into the History repository. A lock file beside the history keeps one run at
 * a time. fleet-status.ini is rewritten after every unit, and the history is pushed once all units
 * are done. The other functions read and write that status file, derive its paths, and decide
 * whether the remote's commits and ours may be rebased one onto the other.
 */
#include "fleet/fleet_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/cp1251.h"
#include "app/file_system.h"
#include "app/lines.h"
#include "app/settings.h"
#include "app/timing.h"
#include "app/version.h"
#include "fleet/process.h"
#include "fleet/snapshot.h"
#include "protocol/clock.h"
#include "unit/unit_items.h"

namespace kor::fleet {

namespace {

using fsys::join;

// Returns "" both for an unreadable file and an empty one.
std::string read_text(const std::string& path) {
  std::string t;
  return read_file(path, t) ? t : std::string();
}

}  // namespace

// Zero-padded, so the texts sort in time order; status_seconds parses this exact form back.
std::string now_text() {
  const LocalDateTime t = local_now();
  char s[32];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return s;
}

std::string status_file_of(const std::string& history) {
  return join(fsys::parent_folder(history), "fleet-status.ini");
}

// Uses the settings value only when it was read and is non-empty. The result is made absolute when
// possible and is otherwise returned as it is.
std::string history_folder(const std::string& dataFolder) {
  char buf[1024] = {};
  const std::string dir = settings_store().ReadText("history", buf, sizeof buf) && buf[0]
                              ? std::string(buf)
                              : join(dataFolder, "kor_history");
  std::string abs;
  return fsys::absolute_path(dir.c_str(), abs) ? abs : dir;
}

// A missing file gives true with an empty map. Lines without '=' and unknown keys are skipped, and
// a later value overwrites an earlier one. Before the first section, only run-started is read.
bool read_status(const std::string& path, StatusFile& out, std::string* started) {
  out.clear();
  if (started) started->clear();
  std::string text;
  if (!fsys::exists(path.c_str())) return true;
  if (!read_file(path, text)) return false;
  std::string unit;
  for (std::string line : split_lines(text)) {
    line = trim(line);
    // The length test refuses "[unit ]"; for "[unit x]" (8 characters), substr(6, 1) yields "x".
    if (line.size() > 7 && line.rfind("[unit ", 0) == 0 && line.back() == ']') {
      unit = trim(line.substr(6, line.size() - 7));
      // Creates the entry even when the section has no keys, so such a unit is still listed.
      out[unit];
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string k = trim(line.substr(0, eq)), v = trim(line.substr(eq + 1));
    if (unit.empty()) {
      if (k == "run-started" && started) *started = v;
      continue;
    }
    UnitStatus& s = out[unit];
    if (k == "last-run") s.lastRun = v;
    else if (k == "last-good") s.lastGood = v;
    else if (k == "last-failure") s.lastFailure = v;
    else if (k == "why") s.why = v;
    else if (k == "last-result") s.lastResult = v;
  }
  return true;
}

// Returns -1 when fewer than six numbers are read. The fields are shifted to tm's conventions:
// years since 1900 and months from 0.
long long status_seconds(const std::string& t) {
  std::tm tm{};
  if (std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // Lets mktime decide whether summer time applies to that local time.
  tm.tm_isdst = -1;
  return (long long)std::mktime(&tm);
}

// Rewrites the whole file: run-started first, then the sections in the map's sorted name order, in
// the form read_status reads back.
bool write_status(const std::string& path, const StatusFile& s, const std::string& started) {
  std::string t = "run-started=" + started + "\n\n";
  for (const auto& [name, u] : s)
    t += "[unit " + name + "]\nlast-run=" + u.lastRun + "\nlast-good=" + u.lastGood + "\nlast-failure=" + u.lastFailure +
         "\nwhy=" + u.why + "\nlast-result=" + u.lastResult + "\n\n";
  return write_file(path, t);
}

std::string last_run_started(const std::string& history) {
  const std::string path = join(fsys::parent_folder(history), "fleet.lock");
  FileLock lock;
  std::string text;
  // A run holding it now has not finished: its status is still to come.
  if (!fsys::exists(path.c_str()) || !lock.try_lock(path) || !lock.read(text)) return "";
  for (const std::string& line : split_lines(text))
    if (line.rfind("run-started=", 0) == 0) return trim(line.substr(12));
  return "";
}

std::string history_remote() {
  char buf[1024] = {};
  return settings_store().ReadText("history-remote", buf, sizeof buf) ? trim(buf) : std::string();
}

// "units/a/b" and "units/a" both give "a", while "units/" gives an empty name, which is dropped.
// Names keep the order of their first appearance. 6 is the length of "units/".
std::vector<std::string> units_of_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const std::string& p : paths) {
    if (p.rfind("units/", 0) != 0) continue;
    const size_t slash = p.find('/', 6);
    const std::string n = p.substr(6, slash == std::string::npos ? std::string::npos : slash - 6);
    if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
  return names;
}

// The first offending name decides, and theirs is checked before ours. With fleet {A, B}: theirs
// {C} and ours {A} give "", while theirs {A} gives a refusal.
std::string rebase_refusal(const std::vector<std::string>& fleet, const std::vector<std::string>& theirs,
                           const std::vector<std::string>& ours) {
  auto in = [](const std::vector<std::string>& v, const std::string& n) {
    return std::find(v.begin(), v.end(), n) != v.end();
  };
  for (const std::string& n : theirs)
    if (in(fleet, n)) return "КОР " + n + " есть и в другом fleet-файле: его копии приходят в историю не только с этого ПК";
  for (const std::string& n : ours)
    if (!in(fleet, n)) return "здесь есть копии КОР " + n + ", которого нет в этом fleet-файле (он другого ПК)";
  return "";
}

std::string resolved_port_text(const FleetUnit& u) {
  std::string port, why;
  // Lists the adapters afresh on each call.
  return resolve_port(u, AdapterListEntries(), port, why) ? port : std::string("не найден");
}

namespace {

// One per unit, indexed like outcomes. unit points into the caller's units, and start stays
// default-constructed until a child is started.
struct Running {
  const FleetUnit* unit;
  std::string port;
  std::string folder, log;
  std::chrono::steady_clock::time_point start;
};

// The last "ошибка: " line a unit's korsync left, without its prefix.
std::string failure_of(const std::string& log, int status) {
  // Every line is scanned and the last one carrying either prefix wins. Lines are converted before
  // matching. With no such line, the exit status is reported instead.
  std::string last;
  for (std::string l : split_lines(read_text(log))) {
    l = utf8_to_cp1251(trim(l));
    for (const char* p : {"ошибка: ", "korsync: "})
      if (l.rfind(p, 0) == 0) last = l.substr(std::strlen(p));
  }
  return last.empty() ? "korsync ended with status " + std::to_string(status) : last;
}

// What the view could not show of a memory it refuses, and why: the bytes
// themselves, so that the history's diff still says what changed.
std::string params_note(const std::string& eeprom, const std::string& errLog, int status) {
  // Same scan as failure_of, over the error log. When the process never started, the log path is
  // "", reading fails and the status text is used instead.
  std::string why;
  for (std::string l : split_lines(read_text(errLog))) {
    l = utf8_to_cp1251(trim(l));
    for (const char* p : {"ошибка: ", "korsync: "})
      if (l.rfind(p, 0) == 0) why = l.substr(std::strlen(p));
  }
  if (why.empty()) why = "params show ended with status " + std::to_string(status);
  std::string t = "Память параметров не показана по группам: " + why +
                  ".\nРезервная копия сохранена; память байт за байтом (смещение: 16 байт):\n";
  const std::string bytes = read_text(eeprom);
  static const char hex[] = "0123456789ABCDEF";
  // Each row is the offset in hex, then up to 16 bytes: 20 bytes give a full "0000:" row and a
  // "0010:" row of 4.
  for (size_t off = 0; off < bytes.size(); off += 16) {
    char at[24];
    std::snprintf(at, sizeof at, "%04zX:", off);
    t += at;
    for (size_t i = off; i < off + 16 && i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      t += ' ';
      // High nibble first: the byte 0xA5 becomes "A5".
      t += hex[b >> 4];
      t += hex[b & 15];
    }
    t += '\n';
  }
  return cp1251_to_utf8(t);
}

// The backup's files as read into the unit's folder of the history.
bool copy_snapshot(const Snapshot& files, const std::string& dest, std::string& fault) {
  // Stops at the first file whose folder or content cannot be written and puts that path into
  // fault; files already written stay.
  for (const auto& [rel, bytes] : files) {
    std::string path = dest;
    for (const std::string& part : split(rel, '/')) path = join(path, part);
    if (!fsys::make_dirs(fsys::parent_folder(path).c_str()) || !write_file(path, bytes)) {
      fault = path;
      return false;
    }
  }
  return true;
}

// Compares the scratch backup (after) with the unit's folder in the history (before); an empty
// before means a first backup. A unit whose identity differs from the stored one is refused unless
// accept is set. No changes returns true without touching the repository. Otherwise the folder is
// replaced, the parameters view is regenerated and the commit is made. Failures after the work
// tree has changed call undo, so nothing half-copied reaches the next unit's commit.
bool commit_unit(History& history, const RunOptions& o, const Running& r, const std::string& scratch,
                 UnitOutcome& out) {
  Snapshot before, after;
  const std::string dest = join(join(o.history, "units"), r.unit->name);
  if (!read_snapshot(r.folder, after) || !read_snapshot(dest, before)) {
    out.why = "файлы копии не читаются";
    return false;
  }
  const bool first = before.empty();
  UnitIdentity now, was;
  snapshot_identity(after, now);
  // The identity check is skipped when the stored backup yields no identity.
  if (!first && snapshot_identity(before, was) && !(now == was) && !o.accept) {
    out.why = cross_wiring_text(reached_by(*r.unit), !r.unit->adapter.empty(), now, was);
    return false;
  }
  const std::vector<std::string> changes = snapshot_changes(before, after);
  out.changed = first ? "first" : std::to_string(changes.size());
  if (!first && changes.empty()) {
    out.result = "unchanged";
    return true;
  }
  std::string copyFault;
  // Removing the folder first makes files absent from the new backup disappear from the commit.
  if (!fsys::remove_tree(dest) || !copy_snapshot(after, dest, copyFault)) {
    out.why = "не скопировано в историю: " + copyFault;
    history.undo();
    return false;
  }
  const std::string eeprom = join(dest, "kor_parameters/kor_eeprom.koreep");
  if (fsys::exists(eeprom.c_str())) {
    Child c;
    std::string why;
    const std::string view = join(dest, kParamsView), err = join(scratch, "params.err");
    // The view is a convenience: a memory it refuses is still backed up, and the view says why it shows none.
    const bool started = start_process({o.korsync, "params", "show", eeprom}, view, err, c, why);
    const int rc = started ? wait_child(c) : -1;
    // A failure writes the hex note in place of the view, so the commit always carries a view file
    // when the memory exists.
    if (rc != 0 && !write_file(view, params_note(eeprom, started ? err : "", rc))) {
      out.why = "params.txt не записан";
      history.undo();
      return false;
    }
  }
  out.subject = commit_subject(r.unit->name, changes, first);
  Trailers t{r.unit->name, r.unit->adapter, r.port, identity_text(now), version_string()};
  // History::commit_unit undoes the work tree itself on failure.
  if (!history.commit_unit(r.unit->name, commit_message(out.subject, t), out.why)) return false;
  out.result = "committed";
  return true;
}

// -1 when the manifest is missing or does not parse.
int items_of(const std::string& folder) {
  Manifest m;
  return parse_manifest(read_text(join(folder, kManifestName)), m) ? int(m.states.size()) : -1;
}

}  // namespace

// Returns false only when the lock or the history's preparation fails. Unit failures land in
// outcomes, so the result is true even if every unit failed.
bool run_fleet_backup(const std::vector<FleetUnit>& units, const RunOptions& o,
                      const std::function<void(const std::string&)>& say, std::vector<UnitOutcome>& outcomes,
                      PushOutcome& push, std::string& fatal, std::string& statusFault) {
  push = PushOutcome{};
  statusFault.clear();
  // The lock and the scratch folder sit beside the repository, not inside it.
  const std::string home = fsys::parent_folder(o.history);
  fsys::make_dirs(home.c_str());
  FileLock lock;
  const std::string lockFile = join(home, "fleet.lock");
  // A second run fails at once instead of waiting.
  if (!lock.try_lock(lockFile)) {
    fatal = "история " + o.history + " занята другим запуском fleet backup (" + lockFile + ")";
    return false;
  }
  const std::string started = now_text();
  const std::string scratch = join(home, "fleet-scratch");
  // Clears whatever a killed run left in scratch.
  fsys::remove_tree(scratch);
  fsys::make_dirs(scratch.c_str());
  History history(o.history, scratch);
  if (!history.prepare(fatal)) return false;
  // fleet status knows of this run even when the status file cannot be written.
  lock.stamp("run-started=" + started + "\n");
  const std::string statusPath = status_file_of(o.history);
  StatusFile status;
  // The result is ignored; an unreadable file makes the run start from an empty map.
  read_status(statusPath, status);

  // Adapters are listed once, so every unit resolves against the same list.
  const std::vector<AdapterEntry> listed = AdapterListEntries();
  outcomes.clear();
  std::vector<Running> waiting;
  for (const FleetUnit& u : units) {
    UnitOutcome out;
    out.name = u.name;
    out.changed = "-";
    outcomes.push_back(out);
    // waiting and outcomes share the index i; &u points into units.
    waiting.push_back({&u, "", join(scratch, u.name), join(scratch, u.name + ".log"), {}});
  }
  // Reports 0 seconds for a unit never started. The whole status file is rewritten after each
  // unit, so a run killed midway keeps what had finished. statusFault is only ever set here, never
  // cleared.
  auto finish = [&](size_t i, const Running& r) {
    UnitOutcome& out = outcomes[i];
    out.seconds = r.start == std::chrono::steady_clock::time_point{}
                      ? 0
                      : std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count();
    UnitStatus& s = status[r.unit->name];
    s.lastRun = now_text();
    if (out.ok) {
      s.lastGood = s.lastRun;
      say(r.unit->name + ": " + (out.result == "committed" ? out.subject : "unchanged, nothing committed"));
    } else {
      out.result = "failed";
      s.lastFailure = s.lastRun;
      s.why = out.why;
      say(r.unit->name + ": failed: " + out.why);
    }
    s.lastResult = out.result;
    if (!write_status(statusPath, status, started)) statusFault = statusPath;
  };

  std::vector<Child> children;
  std::vector<size_t> childUnit;
  size_t next = 0;
  // jobs at 0 or below means no limit: with jobs 2 and 5 units, at most 2 children run at once.
  const size_t limit = o.jobs > 0 ? size_t(o.jobs) : units.size();
  while (next < waiting.size() || !children.empty()) {
    // A unit that fails to resolve or start is finished here and takes no slot, so the loop moves
    // on to the next unit.
    while (next < waiting.size() && children.size() < limit) {
      Running& r = waiting[next];
      const size_t i = next++;
      std::string why;
      if (!resolve_port(*r.unit, listed, r.port, why)) {
        outcomes[i].why = why;
        finish(i, r);
        continue;
      }
      std::vector<std::string> argv = {o.korsync};
      argv.insert(argv.end(), o.childOptions.begin(), o.childOptions.end());
      // korsync gets its global options first, then the unit, the shared scratch data folder and
      // the backup's output folder.
      argv.insert(argv.end(), {"--unit", r.unit->name, "--data", scratch, "backup", "--out", r.folder});
      r.start = std::chrono::steady_clock::now();
      Child c;
      if (!start_process(argv, r.log, "", c, why)) {
        outcomes[i].why = why;
        finish(i, r);
        continue;
      }
      say(r.unit->name + ": backing up on " + r.port);
      children.push_back(c);
      childUnit.push_back(i);
    }
    // Reached when every unit left failed before starting; the outer condition then ends the loop.
    if (children.empty()) continue;
    int st = 0;
    Usage used;
    // k indexes children, and childUnit holds the matching unit index at the same position.
    int k = wait_any(children, st, &used);
    if (k < 0) {
      // The wait for any failed: the first is waited for alone, so none is left running.
      k = 0;
      st = wait_child(children[0]);
      used = Usage{};
    }
    const size_t i = childUnit[size_t(k)];
    // Both vectors are erased at the same k, so they stay parallel.
    children.erase(children.begin() + k);
    childUnit.erase(childUnit.begin() + k);
    Running& r = waiting[i];
    UnitOutcome& out = outcomes[i];
    out.cpuSeconds = used.cpuSeconds;
    out.peakKb = used.peakKb;
    out.items = items_of(r.folder);
    Manifest m;
    // Success needs exit status 0, a manifest that parses, and its complete flag set.
    if (st != 0 || !parse_manifest(read_text(join(r.folder, kManifestName)), m) || !m.complete)
      out.why = failure_of(r.log, st);
    else
      out.ok = commit_unit(history, o, r, scratch, out);
    finish(i, r);
  }
  // Pushes after all units, including when some failed.
  push = history.push(o.remote, o.fleetUnits);
  if (push.tried) say(push.ok ? "history pushed to " + push.remote : "history not pushed to " + push.remote);
  fsys::remove_tree(scratch);
  return true;
}

}  // namespace kor::fleet
