// The fleet's history: a git repository of KorSync's own holding each unit's
// backup folder under units/NAME. Every git the program runs goes through
// here, and so through the same rules: git found on PATH only, none of the
// caller's repository variables, every revision and name after
// --end-of-options, and only plain names inside a unit's folder taken out.
#pragma once
#include <string>
#include <vector>

#include "fleet/unit_changes.h"

namespace kor::fleet {

// git -C REPO ...: its exit status, -1 when git did not start (why says so).
class Git {
 public:
  Git(std::string repo, std::string scratch) : repo_(std::move(repo)), scratch_(std::move(scratch)) {}
  // git OPTIONS --end-of-options OPERANDS (no --end-of-options without operands,
  // nor after options ending in "--", where only paths follow). An operand may
  // be "--" with paths after it where the command takes revisions and paths.
  int run(const std::vector<std::string>& options, const std::vector<std::string>& operands = {},
          std::string* out = nullptr, std::string* err = nullptr);
  const std::string& why() const { return why_; }

 private:
  std::string repo_, scratch_, why_;
};

// The variables that would point git at another repository than the one it is given.
const std::vector<std::string>& git_repository_variables();

// A relative name inside a unit's folder that may be written below another
// folder: '/'-separated parts, none empty, "." or "..", none holding '\\',
// ':' or a control character.
bool plain_relative_name(const std::string& rel);

class History {
 public:
  // dir: the repository; scratch: a folder of the caller's for git's output.
  History(std::string dir, std::string scratch);

  const std::string& dir() const { return dir_; }
  Git& git() { return git_; }

  // A history of ours that is there; false with why (none, not ours, no git).
  bool open(std::string& why);
  // A run's start: made when the folder is missing or empty, refused when it
  // holds anything that is not a history of ours, then recovered.
  bool prepare(std::string& why);

  // The commit a revision names; false with why when it names none.
  bool resolve(const std::string& rev, std::string& commit, std::string& why);
  // "abc1234 2026-12-13 15:02" for a commit, or the text given when git cannot say.
  std::string label(const std::string& rev);

  struct Entry {
    std::string date, shortCommit, commit, subject;
  };
  // The unit's revisions newest first, from `from` (or HEAD) back, at most
  // count (0: all), since a date as git takes it ("" for any).
  bool unit_log(const std::string& name, const std::string& from, int count, const std::string& since,
                std::vector<Entry>& out, std::string& why);
  // The same as full commits only.
  bool unit_revisions(const std::string& name, const std::string& from, int count, std::vector<std::string>& out,
                      std::string& why);

  // The unit's folder as revision rev holds it, byte for byte into dest
  // (made); the text views beside the backup's files left out. A revision
  // naming anything but plain names inside the folder is refused, naming the
  // entry, before anything is written.
  bool unit_at(const std::string& rev, const std::string& name, const std::string& dest, std::string& why);
  // One file of a revision; false when it has none there (or git failed: why).
  bool file_at(const std::string& rev, const std::string& path, std::string& bytes, std::string& why);
  // git diff between two revisions of the given paths, the patch or only the names.
  bool diff(const std::string& from, const std::string& to, const std::vector<std::string>& paths, bool namesOnly,
            std::string& out, std::string& why);

  // Every unit's commits from one walk of the whole history (the fleet's
  // index): each commit the unit's its message names, no tree compared, which
  // on a long history costs several times the walk itself. A history with no
  // commit yet has none.
  bool unit_changes(UnitChanges& out, std::string& why);

  // Where the commits go and how many have not gone yet, as the last push left it.
  struct Remote {
    std::string name;        // "" for a history kept here only
    std::string url;         // its URL, or the name when git gives none
    long long waiting = -1;  // commits not pushed; -1: never pushed, or not on a branch
  };
  bool remote(Remote& out, std::string& why);

  // Commits units/NAME as it is in the folder with this message; on failure
  // the folder is put back as the last commit has it.
  bool commit_unit(const std::string& name, const std::string& message, std::string& why);
  // units/ back as the last commit has it (a unit's copy that failed part-way).
  void undo();

  // The commits since the remote was last reached, onto its branch: fetched,
  // ours rebased onto theirs, pushed; never forced. fleetUnits: every unit of
  // the fleet file (a rebase over another PC's commits for them is refused).
  struct Push {
    bool tried = false;  // there is a remote
    bool ok = false;
    std::string remote;  // its URL or name
    std::string why;     // for a failure: what went wrong, git's own words
  };
  Push push(const std::string& remoteUrl, const std::vector<std::string>& fleetUnits);

 private:
  bool ours();
  bool recover(std::string& why);
  std::vector<std::string> identity();
  std::vector<std::string> units_in(const std::string& from, const std::string& to, bool& ok);

  std::string dir_, scratch_;
  Git git_;
  std::vector<std::string> identity_;
  bool identityKnown_ = false;
};

// The marker a history of ours holds from its creation (in .git, never committed).
constexpr char kHistoryMarker[] = "korsync-history";

}  // namespace kor::fleet
