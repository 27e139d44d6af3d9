// korsync history NAME / diff NAME: what the fleet's history says.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/cp1251.h"
#include "app/file_system.h"
#include "app/lines.h"
#include "app/operator.h"
#include "app/settings.h"
#include "cli/console.h"
#include "cli/context.h"
#include "cli/history_access.h"
#include "fleet/fleet_file.h"
#include "fleet/fleet_run.h"
#include "unit/unit_check.h"

namespace kor::cli {

namespace {

using namespace kor::fleet;

}  // namespace

// The folder name comes from a steady_clock tick and is made at once. The destructor removes the
// whole tree, so any work that uses the folder must finish while its Scratch is alive.
Scratch::Scratch()
    : path(fsys::join(fsys::temp_folder(),
                      "korsync-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
  fsys::make_dirs(path.c_str());
}

Scratch::~Scratch() { fsys::remove_tree(path); }

std::string fleet_history(const Context& ctx) {
  // A non-empty ctx.fleetData takes the place of the data folder for finding the history.
  return history_folder(ctx.fleetData.empty() ? std::string(app().dataFolder) : ctx.fleetData);
}

// A failed open is shown to the user here, so callers only return 1.
bool open_history(History& h) {
  std::string why;
  if (h.open(why)) return true;
  ShowMessage(why.c_str(), Icon::Error);
  return false;
}

// The unit is written at rev into scratch/name, through a History of its own opened on the
// caller's scratch folder.
bool unit_at_revision(const Context& ctx, const std::string& name, const std::string& rev, const Scratch& scratch,
                      std::string& folder) {
  History h(fleet_history(ctx), scratch.path);
  if (!open_history(h)) return false;
  folder = fsys::join(scratch.path, name);
  std::string why;
  if (h.unit_at(rev, name, folder, why)) return true;
  ShowMessage(why.c_str(), Icon::Error);
  return false;
}

namespace {

struct HistoryArgs {
  std::string name, since;
  std::vector<std::string> revs;
};

int run_history(Context& ctx, const HistoryArgs& h) {
  if (!absolute_data_folder()) return usage("--data: path too long");
  const std::string name = arg_text(h.name);
  if (!unit_name_valid(name)) return usage("history: no unit name " + name);
  Scratch s;
  const std::string dir = fleet_history(ctx);
  History hist(dir, s.path);
  if (!open_history(hist)) return 1;
  std::vector<History::Entry> log;
  std::string why;
  if (!hist.unit_log(name, "", 0, h.since, log, why)) {
    ShowMessage(why.c_str(), Icon::Error);
    return 1;
  }
  // The JSON result is set before the empty check, so a unit with no backups still yields an empty
  // "backups" list alongside the error.
  if (ctx.json) ctx.result = {{"unit", name}, {"history", json_text(dir)}, {"backups", Json::array()}};
  if (log.empty()) {
    ShowMessage(("в истории нет копий " + name).c_str(), Icon::Error);
    return 1;
  }
  // The subject without "unit NAME: ", which the command named already.
  const std::string prefix = "unit " + name + ": ";
  for (const History::Entry& e : log) {
    std::string what = e.subject;
    // rfind at 0 tests the start: "unit press1: programs" becomes "programs", and a subject
    // without that prefix stays whole.
    if (what.rfind(prefix, 0) == 0) what.erase(0, prefix.size());
    if (ctx.json)
      ctx.result["backups"].push_back({{"date", e.date}, {"commit", e.commit}, {"changed", json_text(utf8_to_cp1251(what))}});
    else
      console::write(stdout, e.date + " " + e.shortCommit + " " + what + "\n");
  }
  return 0;
}

// diff --unit NAME [REV]: the unit as it is now against REV (default: its last revision).
int diff_live(Context& ctx, const std::string& name, const std::vector<std::string>& revs) {
  if (revs.size() > 1) return usage("diff --unit NAME [REV]");
  Scratch s;
  History hist(fleet_history(ctx), s.path);
  if (!open_history(hist)) return 1;
  std::string rev, why;
  if (revs.empty()) {
    std::vector<History::Entry> log;
    // Only one entry is asked for, and the first entry is taken as the unit's last revision.
    if (!hist.unit_log(name, "", 1, "", log, why)) {
      ShowMessage(why.c_str(), Icon::Error);
      return 1;
    }
    if (log.empty()) {
      ShowMessage(("в истории нет копий " + name).c_str(), Icon::Error);
      return 1;
    }
    // The short commit id is used as the revision, and it is also what the output names.
    rev = log[0].shortCommit;
  } else {
    rev = arg_text(revs[0]);
  }
  std::string folder;
  if (!unit_at_revision(ctx, name, rev, s, folder)) return 1;
  if (!ctx.json) print_out("diff: " + name + " now against revision " + rev + "\n");
  // The exit code is compare_with_folder's own; "revision" is added to whatever result that call
  // set.
  const int rc = compare_with_folder(ctx, folder);
  if (ctx.json) ctx.result["revision"] = rev;
  return rc;
}

int run_diff(Context& ctx, const HistoryArgs& h) {
  if (!absolute_data_folder()) return usage("--data: path too long");
  if (!ctx.unit.empty()) {
    // The unit's name once: given as --unit, the first word is a revision.
    std::vector<std::string> revs = h.revs;
    // For "diff --unit press1 abc123", NAME is parsed as "abc123" and becomes the revision. A NAME
    // equal to --unit is dropped, so the unit is never read as a revision.
    if (!h.name.empty() && h.name != ctx.unit) revs.insert(revs.begin(), h.name);
    return diff_live(ctx, arg_text(ctx.unit), revs);
  }
  const std::string name = arg_text(h.name);
  if (name.empty()) return usage("diff NAME [REV [REV]], or diff --unit NAME [REV]");
  if (!unit_name_valid(name)) return usage("diff: no unit name " + name);
  if (h.revs.size() > 2) return usage("diff NAME [REV [REV]]");
  Scratch s;
  History hist(fleet_history(ctx), s.path);
  if (!open_history(hist)) return 1;
  // This is the unit's folder inside the history. JSON file names are later given relative to it.
  const std::string folder = "units/" + name;
  std::string from, to, why;
  if (h.revs.size() == 2) {
    from = arg_text(h.revs[0]);
    to = arg_text(h.revs[1]);
  } else {
    // The unit's last two revisions, or REV against the one before it.
    std::vector<std::string> revs;
    // With one REV the listing starts there, otherwise at the newest revision, and at most 2 are
    // taken.
    if (!hist.unit_revisions(name, h.revs.size() == 1 ? arg_text(h.revs[0]) : "", 2, revs, why)) {
      ShowMessage(why.c_str(), Icon::Error);
      return 1;
    }
    if (revs.size() < 2) {
      ShowMessage(("в истории меньше двух копий " + name).c_str(), Icon::Error);
      return 1;
    }
    // The first revision listed is the newer one, so it is "to" and the one before it is "from".
    to = revs[0];
    from = revs[1];
  }
  // Only these three folders go into the patch; the parameter memory is compared by name below.
  const std::vector<std::string> items = {folder + "/kor_programs", folder + "/kor_subprograms",
                                          folder + "/kor_correction"};
  std::string text, names;
  if (!hist.diff(from, to, items, false, text, why)) {
    ShowMessage(why.c_str(), Icon::Error);
    return 1;
  }
  // The parameters by name, as compare words them.
  std::string a, b, none;
  const std::string eeprom = folder + "/kor_parameters/kor_eeprom.koreep";
  // A file missing from a revision counts as absent there. The reason goes into a string that is
  // then dropped.
  const bool hasA = hist.file_at(from, eeprom, a, none);
  const bool hasB = hist.file_at(to, eeprom, b, none);
  std::vector<std::string> params;
  if (hasA && hasB) params = memory_differences(a, b);
  else if (hasA != hasB) params.push_back(hasA ? "only in the first" : "only in the second");
  if (!ctx.json) {
    print_out(text);
    for (const std::string& d : params) print_out("params: " + d + "\n");
    return 0;
  }
  // The second call, with true, fills names with changed file paths, one to a line.
  hist.diff(from, to, items, true, names, why);
  Json files = Json::array(), changes = Json::array();
  for (const std::string& n : split_lines(names))
    if (!n.empty()) files.push_back(json_text(n.substr(folder.size() + 1)));
  for (const std::string& d : params) changes.push_back(json_text(d));
  ctx.result = {{"unit", name}, {"from", from}, {"to", to}, {"files", files},
                {"patch", json_text(text)}, {"params", changes}};
  return 0;
}

void register_history(Command& cli, Context& ctx) {
  // history and diff keep separate static arguments, reset on each registration, for the
  // capture-less handlers.
  static HistoryArgs hist, diff;
  hist = HistoryArgs{};
  diff = HistoryArgs{};
  Command* h = add_command(cli, "history", "the unit's backups in the fleet's history, newest first: date, commit, what changed",
                            [](Context& ctx) { return run_history(ctx, hist); });
  h->add_option("NAME", hist.name, "the unit")->required();
  json_command(h);
  h->add_option("--since", hist.since, "only backups since DATE (as git takes it: 2026-12-01, \"2 weeks ago\")");
  Command* d = add_command(cli, "diff",
                            "the unit between two revisions of the history (default: its last two): programs as a "
                            "unified diff, parameters by name, old -> new",
                            [](Context& ctx) { return run_diff(ctx, diff); });
  d->add_option("NAME", diff.name, "the unit");
  d->add_option("REV", diff.revs, "one revision (against the unit's one before it) or two");
  // --unit writes straight into ctx.unit, which is why run_diff reads the unit from the context
  // and not from its own arguments.
  d->add_option("--unit", ctx.unit, "the unit as it is now (read whole, as compare DIR) against its last revision or REV");
  json_command(d);
}

const Registrar reg(register_history, 28);

}  // namespace

}  // namespace kor::cli
