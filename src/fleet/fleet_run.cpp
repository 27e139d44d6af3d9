#include "fleet/fleet_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::vector<std::string> split_path(const std::string& rel) {
  std::vector<std::string> parts;
  for (size_t from = 0; from <= rel.size();) {
    const size_t slash = std::min(rel.find('/', from), rel.size());
    parts.push_back(rel.substr(from, slash - from));
    from = slash + 1;
  }
  return parts;
}

std::string read_text(const std::string& path) {
  std::string t;
  return read_file(path, t) ? t : std::string();
}

}  // namespace

std::string now_text() {
  const LocalDateTime t = local_now();
  char s[32];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return s;
}

std::string status_file_of(const std::string& history) {
  return join(fsys::parent_folder(history), "fleet-status.ini");
}

std::string history_folder(const std::string& dataFolder) {
  char buf[1024] = {};
  const std::string dir = settings_store().ReadText("history", buf, sizeof buf) && buf[0]
                              ? std::string(buf)
                              : join(dataFolder, "kor_history");
  std::string abs;
  return fsys::absolute_path(dir.c_str(), abs) ? abs : dir;
}

bool read_status(const std::string& path, StatusFile& out) {
  out.clear();
  std::string text;
  if (!fsys::exists(path.c_str())) return true;
  if (!read_file(path, text)) return false;
  std::string unit;
  for (std::string line : split_lines(text)) {
    line = trim(line);
    if (line.size() > 7 && line.rfind("[unit ", 0) == 0 && line.back() == ']') {
      unit = trim(line.substr(6, line.size() - 7));
      out[unit];
      continue;
    }
    const size_t eq = line.find('=');
    if (unit.empty() || eq == std::string::npos) continue;
    const std::string k = trim(line.substr(0, eq)), v = trim(line.substr(eq + 1));
    UnitStatus& s = out[unit];
    if (k == "last-run") s.lastRun = v;
    else if (k == "last-good") s.lastGood = v;
    else if (k == "last-failure") s.lastFailure = v;
    else if (k == "why") s.why = v;
    else if (k == "last-result") s.lastResult = v;
  }
  return true;
}

bool write_status(const std::string& path, const StatusFile& s) {
  std::string t;
  for (const auto& [name, u] : s)
    t += "[unit " + name + "]\nlast-run=" + u.lastRun + "\nlast-good=" + u.lastGood + "\nlast-failure=" + u.lastFailure +
         "\nwhy=" + u.why + "\nlast-result=" + u.lastResult + "\n\n";
  return write_file(path, t);
}

int Git::run(const std::vector<std::string>& args, std::string* out, std::string* err) {
  std::vector<std::string> argv = {"git", "-C", repo_};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string o = join(scratch_, "git.out"), e = join(scratch_, "git.err");
  Child c;
  if (!start_process(argv, o, e, c, why_)) {
    why_ = "нужен git: установите его (https://git-scm.com) и добавьте в PATH";
    return -1;
  }
  const int rc = wait_child(c);
  if (out) *out = read_text(o);
  const std::string errText = read_text(e);
  if (err) *err = errText;
  if (rc != 0) {
    // git's own last line says why.
    std::string last;
    for (const std::string& l : split_lines(errText))
      if (!trim(l).empty()) last = trim(l);
    why_ = "git " + (args.empty() ? std::string() : args[0]) + ": " + utf8_to_cp1251(last);
  }
  return rc;
}

bool extract_unit(Git& git, const std::string& rev, const std::string& name, const std::string& dest,
                  std::string& why) {
  std::string commit, list;
  const int rc = git.run({"rev-parse", "-q", "--verify", rev + "^{commit}"}, &commit);
  if (rc != 0) {
    why = rc < 0 ? git.why() : "в истории нет ревизии " + rev;
    return false;
  }
  commit = trim(commit);
  const std::string folder = "units/" + name + "/";
  if (git.run({"ls-tree", "-r", "--name-only", commit, "--", folder}, &list) != 0) {
    why = git.why();
    return false;
  }
  std::vector<std::string> files;
  for (const std::string& l : split_lines(list))
    if (l.rfind(folder, 0) == 0 && l.substr(folder.size()) != kParamsView) files.push_back(l);
  if (files.empty()) {
    why = "в ревизии " + rev + " нет копии " + name;
    return false;
  }
  if (!fsys::make_dirs(dest.c_str())) {
    why = "папка не создана: " + dest;
    return false;
  }
  for (const std::string& f : files) {
    std::string bytes, path = dest;
    for (const std::string& part : split_path(f.substr(folder.size()))) path = join(path, part);
    if (git.run({"cat-file", "blob", commit + ":" + f}, &bytes) != 0) {
      why = git.why();
      return false;
    }
    if (!fsys::make_dirs(fsys::parent_folder(path).c_str()) || !write_file(path, bytes)) {
      why = "не записан " + path;
      return false;
    }
  }
  return true;
}

std::string history_remote() {
  char buf[1024] = {};
  return settings_store().ReadText("history-remote", buf, sizeof buf) ? trim(buf) : std::string();
}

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
  return resolve_port(u, AdapterListEntries(), port, why) ? port : std::string("не найден");
}

namespace {

struct Running {
  const FleetUnit* unit;
  std::string port;
  std::string folder, log;
  std::chrono::steady_clock::time_point start;
};

// The last "ошибка: " line a unit's korsync left, without its prefix.
std::string failure_of(const std::string& log, int status) {
  std::string last;
  for (std::string l : split_lines(read_text(log))) {
    l = utf8_to_cp1251(trim(l));
    for (const char* p : {"ошибка: ", "korsync: "})
      if (l.rfind(p, 0) == 0) last = l.substr(std::strlen(p));
  }
  return last.empty() ? "korsync ended with status " + std::to_string(status) : last;
}

// Whatever a run killed part-way left: git's own lock files (the run holds
// the history's lock, so nobody else is using them) and files not committed.
bool recover(Git& git, const std::string& repo, std::string& fatal) {
  const std::string dotgit = join(repo, ".git");
  std::vector<std::string> files;
  fsys::list_files(dotgit, files);
  for (const std::string& f : files)
    if (f.size() > 5 && f.compare(f.size() - 5, 5, ".lock") == 0) fsys::remove_file(join(dotgit, f).c_str());
  // A push's rebase cut short: back to the commits as they were.
  for (const char* d : {"rebase-merge", "rebase-apply"})
    if (fsys::exists(join(dotgit, d).c_str()) && git.run({"rebase", "--abort"}) != 0) fsys::remove_tree(join(dotgit, d));
  if (git.run({"rev-parse", "-q", "--verify", "HEAD"}) == 0) {
    if (git.run({"reset", "-q", "--hard"}) != 0 || git.run({"clean", "-q", "-f", "-d", "-x"}) != 0) {
      fatal = git.why();
      return false;
    }
  } else {
    fsys::remove_file(join(dotgit, "index").c_str());
    fsys::remove_tree(join(repo, "units"));
  }
  return true;
}

// The backup's files as read into the unit's folder of the history.
bool copy_snapshot(const Snapshot& files, const std::string& dest, std::string& fault) {
  for (const auto& [rel, bytes] : files) {
    std::string path = dest;
    for (const std::string& part : split_path(rel)) path = join(path, part);
    if (!fsys::make_dirs(fsys::parent_folder(path).c_str()) || !write_file(path, bytes)) {
      fault = path;
      return false;
    }
  }
  return true;
}

// Without an identity of the operator's the commits are KorSync's own.
std::vector<std::string> identity_options(Git& git) {
  std::string name, mail;
  if (git.run({"config", "user.name"}, &name) != 0 || git.run({"config", "user.email"}, &mail) != 0)
    return {"-c", "user.name=KorSync", "-c", "user.email=korsync@localhost"};
  return {};
}

bool commit_unit(Git& git, const RunOptions& o, const Running& r, const std::string& scratch,
                 const std::vector<std::string>& identity, UnitOutcome& out) {
  Snapshot before, after;
  const std::string dest = join(join(o.history, "units"), r.unit->name);
  if (!read_snapshot(r.folder, after) || !read_snapshot(dest, before)) {
    out.why = "файлы копии не читаются";
    return false;
  }
  const bool first = before.empty();
  UnitIdentity now, was;
  snapshot_identity(after, now);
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
  if (!fsys::remove_tree(dest) || !copy_snapshot(after, dest, copyFault)) {
    out.why = "не скопировано в историю: " + copyFault;
    git.run({"reset", "-q", "--hard"});
    return false;
  }
  const std::string eeprom = join(dest, "kor_parameters/kor_eeprom.koreep");
  if (fsys::exists(eeprom.c_str())) {
    Child c;
    std::string why;
    const std::string view = join(dest, kParamsView);
    if (!start_process({o.korsync, "params", "show", eeprom}, view, join(scratch, "params.err"), c,
                       why) ||
        wait_child(c) != 0) {
      out.why = "params.txt не записан";
      git.run({"reset", "-q", "--hard"});
      git.run({"clean", "-q", "-f", "-d", "-x"});
      return false;
    }
  }
  out.subject = commit_subject(r.unit->name, changes, first);
  Trailers t{r.unit->name, r.unit->adapter, r.port, identity_text(now), version_string()};
  const std::string msg = join(scratch, "message.txt");
  write_file(msg, commit_message(out.subject, t));
  std::vector<std::string> commit = identity;
  commit.insert(commit.end(), {"commit", "-q", "-F", msg});
  if (git.run({"add", "-A", "--", "units/" + r.unit->name}) != 0 || git.run(commit) != 0) {
    out.why = git.why();
    git.run({"reset", "-q", "--hard"});
    git.run({"clean", "-q", "-f", "-d", "-x"});
    return false;
  }
  out.result = "committed";
  return true;
}

// What a failed git said that matters: the remote's own lines and git's
// refusals, else its last line.
std::string git_words(const std::string& err) {
  std::string said, last;
  for (std::string l : split_lines(err)) {
    l = trim(l);
    if (l.empty()) continue;
    last = l;
    if (l.rfind("remote:", 0) == 0 && trim(l.substr(7)).empty()) continue;
    if (l.rfind("remote:", 0) == 0 || l.rfind("! ", 0) == 0 || l.rfind("fatal:", 0) == 0)
      said += (said.empty() ? "" : "; ") + l;
  }
  return utf8_to_cp1251(said.empty() ? last : said);
}

std::vector<std::string> units_in(Git& git, const std::string& range, bool& ok) {
  std::string out;
  ok = git.run({"log", "--format=", "--name-only", range, "--"}, &out) == 0;
  return units_of_paths(split_lines(out));
}

constexpr int kPushTries = 5;

// The run's commits (and any an earlier run could not push) onto the remote's
// branch: fetched, ours rebased onto theirs, pushed; a push that lost the race
// to another PC's is tried again. Never forced.
void push_history(Git& git, const RunOptions& o, const std::vector<std::string>& identity, PushOutcome& p) {
  std::string name = "origin", url;
  if (!o.remote.empty()) {
    p.remote = o.remote;
    if (git.run({"remote", "get-url", name}, &url) != 0) {
      if (git.run({"remote", "add", name, o.remote}) != 0) {
        p.tried = true;
        p.why = git.why();
        return;
      }
    } else if (trim(url) != o.remote && git.run({"remote", "set-url", name, o.remote}) != 0) {
      p.tried = true;
      p.why = git.why();
      return;
    }
  } else {
    std::string list;
    git.run({"remote"}, &list);
    const std::vector<std::string> names = split_lines(list);
    if (names.empty() || trim(names[0]).empty()) return;  // a history kept here only
    name = trim(names[0]);
    git.run({"remote", "get-url", name}, &url);
    p.remote = trim(url).empty() ? name : trim(url);
  }
  p.tried = true;
  // A run at night has nobody to type a password: git says so instead of waiting for one.
#ifdef _WIN32
  _putenv("GIT_TERMINAL_PROMPT=0");
#else
  setenv("GIT_TERMINAL_PROMPT", "0", 1);
#endif
  if (git.run({"rev-parse", "-q", "--verify", "HEAD"}) != 0) {
    p.tried = false;  // nothing committed yet
    return;
  }
  std::string branch;
  git.run({"symbolic-ref", "-q", "--short", "HEAD"}, &branch);
  branch = trim(branch);
  if (branch.empty()) {
    p.why = "история не на ветке";
    return;
  }
  // The remote's branches under names of our own, whatever fetch rule the remote was given.
  const std::string mirror = "refs/korsync/remote/";
  std::string seen = "?";
  for (int attempt = 0; attempt < kPushTries; ++attempt) {
    if (attempt) sleep_ms(unsigned(200 * attempt));
    std::string err, theirs;
    if (git.run({"fetch", "-q", "--no-tags", "--prune", name, "+refs/heads/*:" + mirror + "*"}, nullptr, &err) != 0) {
      p.why = "git fetch: " + git_words(err);
      return;
    }
    if (git.run({"rev-parse", "-q", "--verify", mirror + branch}, &theirs) != 0) theirs.clear();
    theirs = trim(theirs);
    // The last push failed and the remote did not move: not a race, so no use trying again.
    if (theirs == seen && attempt) return;
    if (!theirs.empty() && git.run({"merge-base", "--is-ancestor", theirs, "HEAD"}) != 0) {
      bool okTheirs = false, okOurs = false;
      const std::vector<std::string> t = units_in(git, "HEAD.." + theirs, okTheirs);
      const std::vector<std::string> u = units_in(git, theirs + "..HEAD", okOurs);
      if (!okTheirs || !okOurs) {
        p.why = git.why();
        return;
      }
      const std::string refusal = rebase_refusal(o.fleetUnits, t, u);
      if (!refusal.empty()) {
        p.why = refusal + "; не перенесено на " + p.remote + ", коммиты остались здесь";
        return;
      }
      std::vector<std::string> rebase = identity;
      rebase.insert(rebase.end(), {"rebase", "-q", theirs});
      if (git.run(rebase, nullptr, &err) != 0) {
        p.why = "git rebase: " + git_words(err);
        git.run({"rebase", "--abort"});
        return;
      }
    }
    if (git.run({"push", "-q", name, "HEAD:refs/heads/" + branch}, nullptr, &err) == 0) {
      p.ok = true;
      p.why.clear();
      return;
    }
    p.why = "git push: " + git_words(err);
    seen = theirs;
  }
}

int items_of(const std::string& folder) {
  Manifest m;
  return parse_manifest(read_text(join(folder, kManifestName)), m) ? int(m.states.size()) : -1;
}

}  // namespace

bool run_fleet_backup(const std::vector<FleetUnit>& units, const RunOptions& o,
                      const std::function<void(const std::string&)>& say, std::vector<UnitOutcome>& outcomes,
                      PushOutcome& push, std::string& fatal) {
  push = PushOutcome{};
  const std::string home = fsys::parent_folder(o.history);
  fsys::make_dirs(home.c_str());
  FileLock lock;
  const std::string lockFile = join(home, "fleet.lock");
  if (!lock.try_lock(lockFile)) {
    fatal = "история " + o.history + " занята другим запуском fleet backup (" + lockFile + ")";
    return false;
  }
  const std::string scratch = join(home, "fleet-scratch");
  fsys::remove_tree(scratch);
  fsys::make_dirs(scratch.c_str());
  Git git(o.history, scratch);
  fsys::make_dirs(o.history.c_str());
  // Without git nothing of the history is touched.
  if (git.run({"--version"}) != 0) {
    fatal = git.why();
    return false;
  }
  if (!fsys::exists(join(o.history, ".git").c_str())) {
    if (git.run({"init", "-q"}) != 0) {
      fatal = git.why();
      return false;
    }
  }
  // The files stay byte for byte whatever the operator's git makes of line ends
  // (Git for Windows turns CRLF into LF on commit by default).
  const std::string attributes = join(join(join(o.history, ".git"), "info"), "attributes");
  const std::string attributesText = read_text(attributes);
  if (attributesText.find("* -text\n") == std::string::npos) {
    fsys::make_dirs(fsys::parent_folder(attributes).c_str());
    write_file(attributes, attributesText + (attributesText.empty() || attributesText.back() == '\n' ? "" : "\n") +
                               "* -text\n");
  }
  if (!recover(git, o.history, fatal)) return false;
  const std::vector<std::string> identity = identity_options(git);
  const std::string statusPath = status_file_of(o.history);
  StatusFile status;
  read_status(statusPath, status);

  const std::vector<AdapterEntry> listed = AdapterListEntries();
  outcomes.clear();
  std::vector<Running> waiting;
  for (const FleetUnit& u : units) {
    UnitOutcome out;
    out.name = u.name;
    out.changed = "-";
    outcomes.push_back(out);
    waiting.push_back({&u, "", join(scratch, u.name), join(scratch, u.name + ".log"), {}});
  }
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
    write_status(statusPath, status);
  };

  std::vector<Child> children;
  std::vector<size_t> childUnit;
  size_t next = 0;
  const size_t limit = o.jobs > 0 ? size_t(o.jobs) : units.size();
  while (next < waiting.size() || !children.empty()) {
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
    if (children.empty()) continue;
    int st = 0;
    Usage used;
    const int k = wait_any(children, st, &used);
    if (k < 0) break;
    const size_t i = childUnit[size_t(k)];
    children.erase(children.begin() + k);
    childUnit.erase(childUnit.begin() + k);
    Running& r = waiting[i];
    UnitOutcome& out = outcomes[i];
    out.cpuSeconds = used.cpuSeconds;
    out.peakKb = used.peakKb;
    out.items = items_of(r.folder);
    Manifest m;
    if (st != 0 || !parse_manifest(read_text(join(r.folder, kManifestName)), m) || !m.complete)
      out.why = failure_of(r.log, st);
    else
      out.ok = commit_unit(git, o, r, scratch, identity, out);
    finish(i, r);
  }
  push_history(git, o, identity, push);
  if (push.tried) say(push.ok ? "history pushed to " + push.remote : "history not pushed to " + push.remote);
  fsys::remove_tree(scratch);
  return true;
}

}  // namespace kor::fleet
