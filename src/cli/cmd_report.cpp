// korsync report: a backup folder, or a unit's revisions in the fleet's
// history, as one HTML page.
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/file_system.h"
#include "app/lines.h"
#include "app/operator.h"
#include "cli/context.h"
#include "cli/history_access.h"
#include "fleet/fleet_file.h"
#include "fleet/fleet_run.h"
#include "report/report.h"

namespace kor::cli {

namespace {

struct ReportArgs {
  std::vector<std::string> args;  // DIR, or the revisions with --unit
  std::string out;
  std::string unit;
  bool changes = false;
  bool open = false;
};

bool fail(const std::string& why) {
  ShowMessage(why.c_str(), Icon::Error);
  return false;
}

// Saves the page, says where, opens it when asked.
int deliver(const ReportArgs& r, const std::string& html, const std::string& defaultPath) {
  const std::string path = r.out.empty() ? defaultPath : absolute_or_as_given(r.out);
  if (!report::save_page(path, html)) {
    fail("Не удалось записать файл " + path);
    return 1;
  }
  print_out(path + "\n");
  if (r.open && !fsys::open_document(path.c_str())) {
    fail("Не удалось открыть " + path);
    return 1;
  }
  return 0;
}

int run_folder_report(const ReportArgs& r) {
  if (r.args.size() != 1) return usage("report DIR [--out FILE] [--open]");
  const std::string folder = absolute_or_as_given(r.args[0]);
  std::string html, error;
  if (!report::backup_page(folder, {}, html, error)) {
    fail(error);
    return 1;
  }
  return deliver(r, html, report::default_page_path(folder));
}

class History {
 public:
  History(const std::string& name, const std::string& dir, const std::string& scratch)
      : name_(name), folder_("units/" + name), dir_(dir), git_(dir, scratch) {}

  bool open() { return open_history(git_, dir_); }

  // The unit's newest revisions up to `from` (or HEAD), newest first.
  bool revisions(const std::string& from, int count, std::vector<std::string>& out) {
    std::string text;
    std::vector<std::string> args = {"log", "-" + std::to_string(count), "--format=%H"};
    if (!from.empty()) args.push_back(from);
    args.insert(args.end(), {"--", folder_});
    if (git_.run(args, &text) != 0) return fail(git_.why());
    out = split_lines(text);
    return true;
  }

  // The unit's folder as revision rev holds it, written into dest; label names it.
  bool extract(const std::string& rev, const std::string& dest, report::PageLabels& label) {
    std::string why, when;
    if (!fleet::extract_unit(git_, rev, name_, dest, why)) return fail(why);
    git_.run({"log", "-1", "--date=format:%Y-%m-%d %H:%M", "--format=%h %ad", rev}, &when);
    label.unit = name_;
    label.source = "история, ревизия " + (split_lines(when).empty() ? rev : split_lines(when)[0]);
    return true;
  }

  const std::string& name() const { return name_; }

 private:
  std::string name_, folder_, dir_;
  fleet::Git git_;
};

std::string short_rev(const std::string& rev) { return rev.substr(0, 10); }

// kor_reports in the data folder: a history's pages have no folder to go beside.
std::string history_page_path(const std::string& file) {
  const std::string dir = fsys::join(app().dataFolder, "kor_reports");
  fsys::make_dirs(dir.c_str());
  return fsys::join(dir, file);
}

int run_unit_report(const Context& ctx, const ReportArgs& r) {
  const std::string name = arg_text(r.unit);
  if (!fleet::unit_name_valid(name)) return usage("report: no unit name " + name);
  if (r.args.size() > (r.changes ? 2u : 1u))
    return usage(r.changes ? "report --unit NAME --changes [REV [REV]]" : "report --unit NAME [REV]");
  for (const std::string& rev : r.args)
    if (rev.empty() || rev[0] == '-') return usage("report: no revision " + rev);
  Scratch s;
  History h(name, fleet_history(ctx), s.path);
  if (!h.open()) return 1;
  std::vector<std::string> revs;
  if (r.args.size() == 2) {
    revs = {r.args[1], r.args[0]};
  } else if (!h.revisions(r.args.empty() ? "" : r.args[0], r.changes ? 2 : 1, revs)) {
    return 1;
  }
  if (revs.size() < (r.changes ? 2u : 1u)) {
    fail(r.changes ? "в истории меньше двух копий " + name : "в истории нет копий " + name);
    return 1;
  }
  std::string html, error;
  if (!r.changes) {
    const std::string dir = fsys::join(s.path, "backup");
    report::PageLabels label;
    if (!h.extract(revs[0], dir, label)) return 1;
    if (!report::backup_page(dir, label, html, error)) {
      fail(error);
      return 1;
    }
    return deliver(r, html, history_page_path(name + "_" + short_rev(revs[0]) + ".html"));
  }
  const std::string before = fsys::join(s.path, "before"), after = fsys::join(s.path, "after");
  report::PageLabels lb, la;
  if (!h.extract(revs[1], before, lb) || !h.extract(revs[0], after, la)) return 1;
  if (!report::changes_page(before, after, lb, la, html, error)) {
    fail(error);
    return 1;
  }
  return deliver(r, html,
                 history_page_path(name + "_" + short_rev(revs[1]) + "-" + short_rev(revs[0]) + ".html"));
}

int run_report(const Context& ctx, const ReportArgs& r) {
  if (!absolute_data_folder()) return usage("--data: path too long");
  if (r.unit.empty()) {
    if (r.changes) return usage("report: --changes goes with --unit NAME");
    return run_folder_report(r);
  }
  return run_unit_report(ctx, r);
}

void register_report(Command& cli, Context&) {
  static ReportArgs args;
  args = ReportArgs{};
  Command* c = add_command(cli, "report",
                            "one HTML page of a backup folder (DIR), of a unit's revision in the fleet's history "
                            "(--unit NAME [REV]) or of what changed between two (--unit NAME --changes [REV [REV]])",
                            [](Context& ctx) { return run_report(ctx, args); });
  c->add_option("ARGS", args.args, "DIR, or with --unit the revisions");
  c->add_option("--out", args.out, "the page's file (default: beside the folder, FOLDER.html; with --unit in "
                                   "the data folder's kor_reports)");
  c->add_option("--unit", args.unit, "a unit of the fleet's history");
  c->add_flag("--changes", args.changes, "only what changed between two revisions (default: the last two)");
  c->add_flag("--open", args.open, "open the page in the desktop's browser");
}

const Registrar reg(register_report, 29);

}  // namespace

}  // namespace kor::cli
