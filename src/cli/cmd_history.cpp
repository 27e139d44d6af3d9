// korsync history NAME / diff NAME: what the fleet's history says.
#include <cstdio>
#include <chrono>
#include <string>
#include <vector>

#include "app/app_state.h"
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

Scratch::Scratch()
    : path(fsys::join(fsys::temp_folder(),
                      "korsync-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
  fsys::make_dirs(path.c_str());
}

Scratch::~Scratch() { fsys::remove_tree(path); }

std::string fleet_history(const Context& ctx) {
  return history_folder(ctx.fleetData.empty() ? std::string(app().dataFolder) : ctx.fleetData);
}

bool open_history(Git& git, const std::string& dir) {
  if (!fsys::exists(fsys::join(dir, ".git").c_str())) {
    ShowMessage(("нет истории " + dir + ": её начинает fleet backup").c_str(), Icon::Error);
    return false;
  }
  if (git.run({"rev-parse", "-q", "--verify", "HEAD"}) < 0) {
    ShowMessage(git.why().c_str(), Icon::Error);
    return false;
  }
  return true;
}

bool unit_at_revision(const Context& ctx, const std::string& name, const std::string& rev, const Scratch& scratch,
                      std::string& folder) {
  const std::string dir = fleet_history(ctx);
  Git git(dir, scratch.path);
  if (!open_history(git, dir)) return false;
  folder = fsys::join(scratch.path, name);
  std::string why;
  if (extract_unit(git, rev, name, folder, why)) return true;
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
  Git git(dir, s.path);
  if (!open_history(git, dir)) return 1;
  std::vector<std::string> args = {"log", "--date=format:%Y-%m-%d %H:%M", "--format=%ad %h %s"};
  if (!h.since.empty()) args.push_back("--since=" + h.since);
  args.insert(args.end(), {"--", "units/" + name});
  std::string out;
  if (git.run(args, &out) != 0) {
    ShowMessage(git.why().c_str(), Icon::Error);
    return 1;
  }
  if (out.empty()) {
    ShowMessage(("в истории нет копий " + name).c_str(), Icon::Error);
    return 1;
  }
  // The subject without "unit NAME: ", which the command named already.
  const std::string prefix = "unit " + name + ": ";
  for (std::string line : split_lines(out)) {
    const size_t at = line.find(prefix);
    if (at != std::string::npos) line.erase(at, prefix.size());
    console::write(stdout, line + "\n");
  }
  return 0;
}

int run_diff(Context& ctx, const HistoryArgs& h) {
  if (!absolute_data_folder()) return usage("--data: path too long");
  const std::string name = arg_text(h.name);
  if (!unit_name_valid(name)) return usage("diff: no unit name " + name);
  if (h.revs.size() > 2) return usage("diff NAME [REV [REV]]");
  Scratch s;
  const std::string dir = fleet_history(ctx);
  Git git(dir, s.path);
  if (!open_history(git, dir)) return 1;
  const std::string folder = "units/" + name;
  std::string from, to;
  if (h.revs.size() == 2) {
    from = h.revs[0];
    to = h.revs[1];
  } else {
    // The unit's last two revisions, or REV against the one before it.
    std::string out;
    std::vector<std::string> args = {"log", "-2", "--format=%H"};
    if (h.revs.size() == 1) args.push_back(h.revs[0]);
    args.insert(args.end(), {"--", folder});
    if (git.run(args, &out) != 0) {
      ShowMessage(git.why().c_str(), Icon::Error);
      return 1;
    }
    const std::vector<std::string> lines = split_lines(out);
    if (lines.size() > 0) to = lines[0];
    if (lines.size() > 1) from = lines[1];
    if (to.empty() || from.empty()) {
      ShowMessage(("в истории меньше двух копий " + name).c_str(), Icon::Error);
      return 1;
    }
  }
  std::string text;
  if (git.run({"diff", "--no-color", "--text", from, to, "--", folder + "/kor_programs", folder + "/kor_subprograms",
               folder + "/kor_correction"},
              &text) != 0) {
    ShowMessage(git.why().c_str(), Icon::Error);
    return 1;
  }
  print_out(text);
  // The parameters by name, as compare words them.
  std::string a, b;
  const std::string eeprom = folder + "/kor_parameters/kor_eeprom.koreep";
  const bool hasA = git.run({"show", from + ":" + eeprom}, &a) == 0;
  const bool hasB = git.run({"show", to + ":" + eeprom}, &b) == 0;
  if (hasA && hasB)
    for (const std::string& d : memory_differences(a, b)) print_out("params: " + d + "\n");
  else if (hasA != hasB)
    print_out(std::string("params: ") + (hasA ? "only in the first" : "only in the second") + "\n");
  return 0;
}

void register_history(CLI::App& cli, Context&) {
  static HistoryArgs hist, diff;
  hist = HistoryArgs{};
  diff = HistoryArgs{};
  CLI::App* h = add_command(cli, "history", "the unit's backups in the fleet's history, newest first: date, commit, what changed",
                            [](Context& ctx) { return run_history(ctx, hist); });
  h->add_option("NAME", hist.name, "the unit")->required();
  h->add_option("--since", hist.since, "only backups since DATE (as git takes it: 2026-12-01, \"2 weeks ago\")");
  CLI::App* d = add_command(cli, "diff",
                            "the unit between two revisions of the history (default: its last two): programs as a "
                            "unified diff, parameters by name, old -> new",
                            [](Context& ctx) { return run_diff(ctx, diff); });
  d->add_option("NAME", diff.name, "the unit")->required();
  d->add_option("REV", diff.revs, "one revision (against the unit's one before it) or two");

}

const Registrar reg(register_history, 28);

}  // namespace

}  // namespace kor::cli
