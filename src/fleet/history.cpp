/*
 * Uses a git repository as the backup history, driving the git program as a child process.
 * Git::run runs each command with -C on the repository and captures its output through files in
 * scratch. It drops the variables that could point git elsewhere, turns prompting off, and keeps a
 * reason on failure. History builds on it. prepare creates or adopts the repository, marks it,
 * fixes line-end handling and clears what a killed run left. A run then calls commit_unit per
 * unit, undo after a failure, and push at the end, which fetches into a private ref namespace and
 * rebases only when the fleets do not overlap. The reading methods serve other callers.
 */
#include "fleet/history.h"

#include <algorithm>
#include <cstdlib>

#include "app/cp1251.h"
#include "app/file_system.h"
#include "app/lines.h"
#include "app/timing.h"
#include "fleet/fleet_run.h"
#include "fleet/process.h"
#include "fleet/snapshot.h"
#include "unit/unit_items.h"

namespace kor::fleet {

namespace {

using fsys::join;

std::string read_text(const std::string& path) {
  std::string t;
  return read_file(path, t) ? t : std::string();
}

// Found once: the PATH a run starts with is the one it keeps.
const std::string& git_program() {
  // The lookup happens once per process; an empty result makes every run report that git is
  // needed.
  static const std::string path = find_on_path("git");
  return path;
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

// Attempts per push; before retry n the wait is 200·n ms, so 200, 400, 600 and 800 ms.
constexpr int kPushTries = 5;

// The remote's branches under names of our own, whatever fetch rule the remote was given.
const std::string kMirror = "refs/korsync/remote/";

}  // namespace

// Each name is removed from every git child's environment.
const std::vector<std::string>& git_repository_variables() {
  // What `git rev-parse --local-env-vars` names but the configuration (the
  // operator's identity and settings stay), and what else moves git's idea of
  // where the repository is or which of its paths a command means.
  static const std::vector<std::string> names = {
      "GIT_DIR", "GIT_WORK_TREE", "GIT_IMPLICIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
      "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_NAMESPACE", "GIT_CEILING_DIRECTORIES", "GIT_COMMON_DIR",
      "GIT_PREFIX", "GIT_DISCOVERY_ACROSS_FILESYSTEM", "GIT_GRAFT_FILE", "GIT_SHALLOW_FILE", "GIT_REPLACE_REF_BASE",
      "GIT_NO_REPLACE_OBJECTS", "GIT_INTERNAL_SUPER_PREFIX", "GIT_QUARANTINE_PATH", "GIT_LITERAL_PATHSPECS",
      "GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS"};
  return names;
}

// Refuses empty components (as in "a//b" or a trailing slash), "." and "..", control characters,
// DEL, backslash and colon. "kor/x.bin" passes and "a/../b" fails.
bool plain_relative_name(const std::string& rel) {
  if (rel.empty()) return false;
  for (const std::string& part : split(rel, '/')) {
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
  }
  return true;
}

// Returns -1 when git is missing or could not be started; otherwise it returns git's exit code.
// why_ changes only on failure, so it may still hold an older reason. The output files are shared
// by every call, so calls must not overlap.
int Git::run(const std::vector<std::string>& options, const std::vector<std::string>& operands, std::string* out,
             std::string* err) {
  if (git_program().empty()) {
    why_ = "нужен git: установите его (https://git-scm.com) и добавьте в PATH";
    return -1;
  }
  std::vector<std::string> argv = {git_program(), "-C", repo_};
  argv.insert(argv.end(), options.begin(), options.end());
  if (!operands.empty()) {
    // Options ending in "--" (add, clean: paths only) need no more.
    if (options.empty() || options.back() != "--") argv.push_back("--end-of-options");
    argv.insert(argv.end(), operands.begin(), operands.end());
  }
  const std::string o = join(scratch_, "git.out"), e = join(scratch_, "git.err");
  ChildEnv env;
  env.drop = git_repository_variables();
  // A run at night has nobody to type a password: git says so instead of waiting for one.
  env.set = {"GIT_TERMINAL_PROMPT=0"};
  Child c;
  if (!start_process(argv, o, e, c, why_, &env)) {
    why_ = "git не запущен: " + why_;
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
    // For example "git rev-parse: " followed by git's last line.
    why_ = "git " + (options.empty() ? std::string() : options[0]) + ": " + utf8_to_cp1251(last);
  }
  return rc;
}

// git_ is built from dir_ and scratch_, so those members must be initialised before it.
History::History(std::string dir, std::string scratch)
    : dir_(std::move(dir)), scratch_(std::move(scratch)), git_(dir_, scratch_) {}

// The marker alone decides when present. Otherwise the repository needs only .git and units at its
// top, the "* -text" rule, and, if it has a HEAD, exactly "units" at the top of that commit.
bool History::ours() {
  const std::string dotgit = join(dir_, ".git");
  if (fsys::entry_at(join(dotgit, kHistoryMarker).c_str()) == fsys::Entry::File) return true;
  // One an earlier KorSync made has no marker: it is known by the line-end rule
  // that one wrote at its creation, and by holding nothing but units/.
  std::vector<std::string> names, top;
  if (!fsys::dir_exists(dotgit.c_str()) || !fsys::list_dir(dir_.c_str(), names)) return false;
  for (const std::string& n : names)
    if (n != ".git" && n != "units") return false;
  if (read_text(join(join(dotgit, "info"), "attributes")).find("* -text\n") == std::string::npos) return false;
  std::string tree;
  if (git_.run({"rev-parse", "-q", "--verify", "HEAD"}) == 0 &&
      (git_.run({"ls-tree", "--name-only"}, {"HEAD"}, &tree) != 0 || trim(tree) != "units"))
    return false;
  return true;
}

// Opens for reading and creates nothing. A missing .git is reported differently for a folder
// holding files and for an empty or absent one. Only git being unusable fails the last check; a
// repository without commits passes.
bool History::open(std::string& why) {
  if (!fsys::exists(join(dir_, ".git").c_str())) {
    std::vector<std::string> names;
    // A folder of other files is no history still to be begun.
    if (fsys::list_dir(dir_.c_str(), names) && !names.empty())
      why = dir_ + " не история KorSync (нет .git/" + kHistoryMarker + ")";
    else
      why = "нет истории " + dir_ + ": её начинает fleet backup";
    return false;
  }
  if (!ours()) {
    why = dir_ + " не история KorSync (нет .git/" + kHistoryMarker + ")";
    return false;
  }
  if (git_.run({"rev-parse", "-q", "--verify", "HEAD"}) < 0) {
    why = git_.why();
    return false;
  }
  return true;
}

// Steps in order: check that git runs, adopt or init, write the marker, add the attributes rule,
// then recover. Each step depends on the ones before it.
bool History::prepare(std::string& why) {
  fsys::make_dirs(dir_.c_str());
  // Without git nothing of the history is touched.
  if (git_.run({"--version"}) != 0) {
    why = git_.why();
    return false;
  }
  std::vector<std::string> names;
  if (!fsys::list_dir(dir_.c_str(), names)) {
    why = "папка истории не читается: " + dir_;
    return false;
  }
  const std::string dotgit = join(dir_, ".git");
  const bool onlyGit = names.size() == 1 && names[0] == ".git";
  if (!ours()) {
    // A run killed between its init and the marker leaves a .git alone, without commits.
    const bool unfinished = onlyGit && fsys::dir_exists(dotgit.c_str()) &&
                            git_.run({"rev-parse", "-q", "--verify", "HEAD"}) != 0;
    // An empty folder is initialised. A lone .git without commits is reused as it is.
    if (!names.empty() && !unfinished) {
      why = "папка истории " + dir_ + " не пуста и не история KorSync (нет .git/" + kHistoryMarker +
            "): ничего не тронуто; укажите в history = пустую или новую папку";
      return false;
    }
    if (!unfinished && git_.run({"init", "-q"}) != 0) {
      why = git_.why();
      return false;
    }
  }
  const std::string marker = join(dotgit, kHistoryMarker);
  if (fsys::entry_at(marker.c_str()) != fsys::Entry::File &&
      !write_file(marker, "KorSync's fleet history: units/NAME are its units' backups.\n")) {
    why = "не записан " + marker;
    return false;
  }
  // The files stay byte for byte whatever the operator's git makes of line ends
  // (Git for Windows turns CRLF into LF on commit by default).
  const std::string attributes = join(join(dotgit, "info"), "attributes");
  const std::string text = read_text(attributes);
  // Existing rules are kept and a missing final newline is supplied: "foo" becomes "foo\n*
  // -text\n".
  if (text.find("* -text\n") == std::string::npos) {
    if (!fsys::make_dirs(fsys::parent_folder(attributes).c_str()) ||
        !write_file(attributes, text + (text.empty() || text.back() == '\n' ? "" : "\n") + "* -text\n")) {
      why = "не записан " + attributes;
      return false;
    }
  }
  return recover(why);
}

// Whatever a run killed part-way left, and only that: git's own lock files
// (the run holds the history's lock, so nobody else is using them) and what
// was not committed in units/.
bool History::recover(std::string& why) {
  const std::string dotgit = join(dir_, ".git");
  std::vector<std::string> files;
  fsys::list_files(dotgit, files);
  for (const std::string& f : files)
    if (f.size() > 5 && f.compare(f.size() - 5, 5, ".lock") == 0) fsys::remove_file(join(dotgit, f).c_str());
  // A push's rebase cut short: back to the commits as they were.
  for (const char* d : {"rebase-merge", "rebase-apply"})
    if (fsys::exists(join(dotgit, d).c_str()) && git_.run({"rebase", "--abort"}) != 0)
      fsys::remove_tree(join(dotgit, d));
  // With a HEAD, units/ is reset to it and untracked or ignored files under it are deleted.
  // Without one, the index and the whole units folder go.
  if (git_.run({"rev-parse", "-q", "--verify", "HEAD"}) == 0) {
    if (git_.run({"reset", "-q", "--hard"}) != 0 || git_.run({"clean", "-q", "-f", "-d", "-x", "--"}, {"units"}) != 0) {
      why = git_.why();
      return false;
    }
  } else {
    fsys::remove_file(join(dotgit, "index").c_str());
    fsys::remove_tree(join(dir_, "units"));
  }
  return true;
}

// Results are ignored; it returns the work tree and index to HEAD, and -x also removes ignored
// files under units.
void History::undo() {
  git_.run({"reset", "-q", "--hard"});
  git_.run({"clean", "-q", "-f", "-d", "-x", "--"}, {"units"});
}

// ^{commit} resolves a tag to its commit and refuses trees and blobs. A negative rc means git
// failed; any other nonzero means the revision is not there.
bool History::resolve(const std::string& rev, std::string& commit, std::string& why) {
  const int rc = git_.run({"rev-parse", "-q", "--verify"}, {rev + "^{commit}"}, &commit);
  if (rc != 0) {
    why = rc < 0 ? git_.why() : "в истории нет ревизии " + rev;
    return false;
  }
  commit = trim(commit);
  return true;
}

// Gives the short hash and date, or rev itself when git prints nothing.
std::string History::label(const std::string& rev) {
  std::string when;
  git_.run({"log", "-1", "--date=format:%Y-%m-%d %H:%M", "--format=%h %ad"}, {rev}, &when);
  const std::vector<std::string> lines = split_lines(when);
  return lines.empty() || lines[0].empty() ? rev : lines[0];
}

// Fields are date, short hash, full hash and subject, split on tabs. count ≤ 0 means no limit, and
// from "" means git's default, HEAD. The path limit keeps only commits touching units/NAME, and
// lines with fewer than 4 fields are skipped.
bool History::unit_log(const std::string& name, const std::string& from, int count, const std::string& since,
                       std::vector<Entry>& out, std::string& why) {
  out.clear();
  std::vector<std::string> options = {"log", "--date=format:%Y-%m-%d %H:%M", "--format=%ad%x09%h%x09%H%x09%s"};
  if (count > 0) options.push_back("-" + std::to_string(count));
  if (!since.empty()) options.push_back("--since=" + since);
  std::vector<std::string> operands;
  if (!from.empty()) operands.push_back(from);
  operands.insert(operands.end(), {"--", "units/" + name});
  std::string text;
  if (git_.run(options, operands, &text) != 0) {
    why = git_.why();
    return false;
  }
  for (const std::string& line : split_lines(text)) {
    std::vector<std::string> f = split(line, '\t');
    if (f.size() < 4) continue;
    Entry e{f[0], f[1], f[2], f[3]};
    // A subject holding a tab keeps it.
    for (size_t k = 4; k < f.size(); ++k) e.subject += "\t" + f[k];
    out.push_back(e);
  }
  return true;
}

// Full hashes in git log's order, newest first.
bool History::unit_revisions(const std::string& name, const std::string& from, int count,
                             std::vector<std::string>& out, std::string& why) {
  std::vector<Entry> log;
  if (!unit_log(name, from, count, "", log, why)) return false;
  out.clear();
  for (const Entry& e : log) out.push_back(e.commit);
  return true;
}

// Every entry is checked before any file is written; a single symlink, submodule or escaping path
// refuses the whole revision. The parameters view is left out.
bool History::unit_at(const std::string& rev, const std::string& name, const std::string& dest, std::string& why) {
  std::string commit, list;
  if (!resolve(rev, commit, why)) return false;
  const std::string folder = "units/" + name + "/";
  // -z: names as they are, never quoted.
  if (git_.run({"ls-tree", "-r", "-z", "--full-tree"}, {commit, folder}, &list) != 0) {
    why = git_.why();
    return false;
  }
  std::vector<std::string> files;
  for (const std::string& entry : split(list, '\0')) {
    if (entry.empty()) continue;
    // "MODE TYPE OBJECT\tPATH"
    const size_t tab = entry.find('\t');
    const std::string path = tab == std::string::npos ? entry : entry.substr(tab + 1);
    const std::vector<std::string> head = split(entry.substr(0, tab == std::string::npos ? 0 : tab), ' ');
    if (path.rfind(folder, 0) != 0) continue;
    const std::string rel = path.substr(folder.size());
    // Nothing is written before every entry is seen to stay inside the folder as a plain file.
    if (!plain_relative_name(rel) || head.size() != 3 || head[1] != "blob" || head[0] == "120000") {
      why = "ревизия " + rev + " отвергнута: в ней " + path + " — не простой файл в папке " + name;
      return false;
    }
    if (rel != kParamsView) files.push_back(rel);
  }
  if (files.empty()) {
    why = "в ревизии " + rev + " нет копии " + name;
    return false;
  }
  if (!fsys::make_dirs(dest.c_str())) {
    why = "папка не создана: " + dest;
    return false;
  }
  for (const std::string& rel : files) {
    std::string bytes, path = dest;
    for (const std::string& part : split(rel, '/')) path = join(path, part);
    if (git_.run({"cat-file", "blob"}, {commit + ":" + folder + rel}, &bytes) != 0) {
      why = git_.why();
      return false;
    }
    if (!fsys::make_dirs(fsys::parent_folder(path).c_str()) || !write_file(path, bytes)) {
      why = "не записан " + path;
      return false;
    }
  }
  return true;
}

// Checks the object type first, so a folder or missing path gets the "not in the revision" reason
// rather than git's.
bool History::file_at(const std::string& rev, const std::string& path, std::string& bytes, std::string& why) {
  bytes.clear();
  std::string commit, kind;
  if (!resolve(rev, commit, why)) return false;
  if (git_.run({"cat-file", "-t"}, {commit + ":" + path}, &kind) != 0 || trim(kind) != "blob") {
    why = "в ревизии " + rev + " нет " + path;
    return false;
  }
  if (git_.run({"cat-file", "blob"}, {commit + ":" + path}, &bytes) != 0) {
    why = git_.why();
    return false;
  }
  return true;
}

bool History::diff(const std::string& from, const std::string& to, const std::vector<std::string>& paths,
                   bool namesOnly, std::string& out, std::string& why) {
  std::vector<std::string> operands = {from, to, "--"};
  operands.insert(operands.end(), paths.begin(), paths.end());
  // --no-ext-diff keeps a configured external diff tool from running, and --text makes binary
  // files show as text lines.
  if (git_.run({"diff", "--no-ext-diff", namesOnly ? "--name-only" : "--no-color", "--text"}, operands, &out) != 0) {
    why = git_.why();
    return false;
  }
  return true;
}

// No .git, or no commit yet, gives an empty result and true.
bool History::unit_changes(UnitChanges& out, std::string& why) {
  out.clear();
  if (!fsys::exists(join(dir_, ".git").c_str())) return true;
  const int head = git_.run({"rev-parse", "-q", "--verify"}, {"HEAD^{commit}"});
  if (head < 0) {
    why = git_.why();
    return false;
  }
  if (head != 0) return true;  // nothing committed yet
  std::string log;
  if (git_.run({"log", "--no-decorate", "--no-show-signature", kUnitChangesFormat}, {"HEAD"}, &log) != 0) {
    why = git_.why();
    return false;
  }
  parse_unit_changes(log, out);
  return true;
}

// Takes the first remote listed. waiting counts the commits on HEAD that are missing from the
// mirrored copy of the current branch. It stays at its default when no fetch has mirrored that
// branch.
bool History::remote(Remote& out, std::string& why) {
  out = Remote{};
  std::string list, url, branch, count;
  if (git_.run({"remote"}, {}, &list) != 0) {
    why = git_.why();
    return false;
  }
  const std::vector<std::string> names = split_lines(list);
  if (names.empty() || trim(names[0]).empty()) return true;
  out.name = trim(names[0]);
  git_.run({"remote", "get-url"}, {out.name}, &url);
  out.url = trim(url).empty() ? out.name : trim(url);
  git_.run({"symbolic-ref", "-q", "--short", "HEAD"}, {}, &branch);
  branch = trim(branch);
  if (!branch.empty() && git_.run({"rev-list", "--count"}, {kMirror + branch + "..HEAD"}, &count) == 0)
    out.waiting = std::atoll(trim(count).c_str());
  return true;
}

// Without an identity of the operator's the commits are KorSync's own.
std::vector<std::string> History::identity() {
  if (!identityKnown_) {
    std::string name, mail;
    if (git_.run({"config", "user.name"}, {}, &name) != 0 || git_.run({"config", "user.email"}, {}, &mail) != 0)
      identity_ = {"-c", "user.name=KorSync", "-c", "user.email=korsync@localhost"};
    identityKnown_ = true;
  }
  return identity_;
}

// add -A stages additions and deletions within units/NAME only, so other units' files stay out of
// this commit.
bool History::commit_unit(const std::string& name, const std::string& message, std::string& why) {
  const std::string msg = join(scratch_, "message.txt");
  // A message not written must not commit with the previous unit's.
  if (!write_file(msg, message)) {
    why = "не записан " + msg;
    undo();
    return false;
  }
  std::vector<std::string> commit = identity();
  commit.insert(commit.end(), {"commit", "-q", "-F", msg});
  if (git_.run({"add", "-A", "--"}, {"units/" + name}) != 0 || git_.run(commit) != 0) {
    why = git_.why();
    undo();
    return false;
  }
  return true;
}

// Lists the units touched by commits reachable from to but not from from. The empty format leaves
// only the file names.
std::vector<std::string> History::units_in(const std::string& from, const std::string& to, bool& ok) {
  std::string out;
  ok = git_.run({"log", "--format=", "--name-only"}, {from + ".." + to, "--"}, &out) == 0;
  return units_of_paths(split_lines(out));
}

// Setting the remote URL adds or repoints "origin"; otherwise the first remote configured is used.
// With no remote, or no commit yet, tried stays false. Each attempt fetches, rebases onto the
// remote when it has moved past HEAD and the units allow it, and then pushes.
History::Push History::push(const std::string& remoteUrl, const std::vector<std::string>& fleetUnits) {
  Push p;
  std::string name = "origin", url;
  if (!remoteUrl.empty()) {
    p.remote = remoteUrl;
    if (git_.run({"remote", "get-url"}, {name}, &url) != 0) {
      if (git_.run({"remote", "add"}, {name, remoteUrl}) != 0) {
        p.tried = true;
        p.why = git_.why();
        return p;
      }
    } else if (trim(url) != remoteUrl && git_.run({"remote", "set-url"}, {name, remoteUrl}) != 0) {
      p.tried = true;
      p.why = git_.why();
      return p;
    }
  } else {
    std::string list;
    git_.run({"remote"}, {}, &list);
    const std::vector<std::string> names = split_lines(list);
    if (names.empty() || trim(names[0]).empty()) return p;  // a history kept here only
    name = trim(names[0]);
    git_.run({"remote", "get-url"}, {name}, &url);
    p.remote = trim(url).empty() ? name : trim(url);
  }
  p.tried = true;
  if (git_.run({"rev-parse", "-q", "--verify"}, {"HEAD"}) != 0) {
    p.tried = false;  // nothing committed yet
    return p;
  }
  std::string branch;
  git_.run({"symbolic-ref", "-q", "--short", "HEAD"}, {}, &branch);
  branch = trim(branch);
  if (branch.empty()) {
    p.why = "история не на ветке";
    return p;
  }
  const std::vector<std::string> ident = identity();
  // "?" equals no hash and no empty value, so the first comparison never matches.
  std::string seen = "?";
  for (int attempt = 0; attempt < kPushTries; ++attempt) {
    if (attempt) sleep_ms(unsigned(200 * attempt));
    std::string err, theirs;
    if (git_.run({"fetch", "-q", "--no-tags", "--prune"}, {name, "+refs/heads/*:" + kMirror + "*"}, nullptr, &err) != 0) {
      p.why = "git fetch: " + git_words(err);
      return p;
    }
    if (git_.run({"rev-parse", "-q", "--verify"}, {kMirror + branch}, &theirs) != 0) theirs.clear();
    theirs = trim(theirs);
    // The last push failed and the remote did not move: not a race, so no use trying again.
    if (theirs == seen && attempt) return p;
    // Exit 0 means the remote's head is already in HEAD, so the push is a fast-forward. An empty
    // theirs means the branch is new there.
    if (!theirs.empty() && git_.run({"merge-base", "--is-ancestor"}, {theirs, "HEAD"}) != 0) {
      bool okTheirs = false, okOurs = false;
      const std::vector<std::string> t = units_in("HEAD", theirs, okTheirs);
      const std::vector<std::string> u = units_in(theirs, "HEAD", okOurs);
      if (!okTheirs || !okOurs) {
        p.why = git_.why();
        return p;
      }
      const std::string refusal = rebase_refusal(fleetUnits, t, u);
      if (!refusal.empty()) {
        p.why = refusal + "; не перенесено на " + p.remote + ", коммиты остались здесь";
        return p;
      }
      std::vector<std::string> rebase = ident;
      // The identity is passed because rebasing writes new commits.
      rebase.insert(rebase.end(), {"rebase", "-q"});
      if (git_.run(rebase, {theirs}, nullptr, &err) != 0) {
        p.why = "git rebase: " + git_words(err);
        // Returns the commits to their state before the rebase.
        git_.run({"rebase", "--abort"});
        return p;
      }
    }
    // Pushes HEAD to the remote branch of the same name.
    if (git_.run({"push", "-q"}, {name, "HEAD:refs/heads/" + branch}, nullptr, &err) == 0) {
      p.ok = true;
      p.why.clear();
      return p;
    }
    p.why = "git push: " + git_words(err);
    seen = theirs;
  }
  return p;
}

}  // namespace kor::fleet
