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
#include "fleet/history.h"
#include "report/report.h"

namespace kor::cli {

namespace {

// args holds DIR alone, or with --unit at most one revision (two with --changes). open asks
// deliver to hand the saved page to the desktop.
struct ReportArgs {
  std::vector<std::string> args;  // DIR, or the revisions with --unit
  std::string out;
  std::string unit;
  bool changes = false;
  bool open = false;
};

// Shows why as an error and returns false, so extract can return its result directly. Callers that
// need an exit code write "return fail(why), 1".
bool fail(const std::string& why) {
  ShowMessage(why.c_str(), Icon::Error);
  return false;
}

// Saves the page, says where, opens it when asked.
int deliver(const ReportArgs& r, const std::string& html, const std::string& defaultPath) {
  // --out is made absolute. Without it, the caller's default path is used as given.
  const std::string path = r.out.empty() ? defaultPath : absolute_or_as_given(r.out);
  if (!report::save_page(path, html)) {
    fail("Не удалось записать файл " + path);
    return 1;
  }
  print_out(path + "\n");
  // The page is saved and its path printed before any open attempt. A failed open still leaves the
  // file on disk but exits 1.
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
  // Empty labels are passed in, since a folder on disk has no revision to name.
  if (!report::backup_page(folder, {}, html, error)) {
    fail(error);
    return 1;
  }
  return deliver(r, html, report::default_page_path(folder));
}

// The unit's folder as revision rev holds it, written into dest; label names it.
bool extract(fleet::History& h, const std::string& name, const std::string& rev, const std::string& dest,
             report::PageLabels& label) {
  std::string why;
  // label is filled only after a successful extraction.
  if (!h.unit_at(rev, name, dest, why)) return fail(why);
  label.unit = name;
  label.source = "история, ревизия " + h.label(rev);
  return true;
}

// Keeps the first 10 characters of a commit id; a shorter id stays whole.
std::string short_rev(const std::string& rev) { return rev.substr(0, 10); }

// kor_reports in the data folder: a history's pages have no folder to go beside.
std::string history_page_path(const std::string& file) {
  // The folder is created on every call and that result is not checked. A failed save is reported
  // by deliver.
  const std::string dir = fsys::join(app().dataFolder, "kor_reports");
  fsys::make_dirs(dir.c_str());
  return fsys::join(dir, file);
}

int run_unit_report(const Context& ctx, const ReportArgs& r) {
  const std::string name = arg_text(r.unit);
  if (!fleet::unit_name_valid(name)) return usage("report: no unit name " + name);
  // Allows at most one revision, or two with --changes. Each revision must be non-empty and must
  // not start with '-'.
  if (r.args.size() > (r.changes ? 2u : 1u))
    return usage(r.changes ? "report --unit NAME --changes [REV [REV]]" : "report --unit NAME [REV]");
  for (const std::string& rev : r.args)
    if (rev.empty() || rev[0] == '-') return usage("report: no revision " + rev);
  Scratch s;
  // The history works inside s.path, and the extracted folders below go there too, so they last
  // only as long as s.
  fleet::History h(fleet_history(ctx), s.path);
  if (!open_history(h)) return 1;
  std::vector<std::string> revs;
  std::string why;
  if (r.args.size() == 2) {
    // The page's name from the commits: the text given may hold '/' (origin/main).
    std::string a, b;
    // args[0] resolves into revs[1], the "before" side, and args[1] into revs[0], the "after"
    // side. So "--changes v1 v2" compares v1 against v2 and names the page NAME_<v1>-<v2>.html
    // from the first 10 characters of each commit.
    if (!h.resolve(r.args[1], a, why) || !h.resolve(r.args[0], b, why)) return fail(why), 1;
    revs = {a, b};
  } else if (!h.unit_revisions(name, r.args.empty() ? "" : r.args[0], r.changes ? 2 : 1, revs, why)) {
    fail(why);
    return 1;
  }
  // The history may hold fewer copies of the unit than the page needs; that ends with a message.
  if (revs.size() < (r.changes ? 2u : 1u)) {
    fail(r.changes ? "в истории меньше двух копий " + name : "в истории нет копий " + name);
    return 1;
  }
  std::string html, error;
  if (!r.changes) {
    const std::string dir = fsys::join(s.path, "backup");
    report::PageLabels label;
    if (!extract(h, name, revs[0], dir, label)) return 1;
    if (!report::backup_page(dir, label, html, error)) {
      fail(error);
      return 1;
    }
    // The default name is, for example, NAME_0123456789.html in kor_reports.
    return deliver(r, html, history_page_path(name + "_" + short_rev(revs[0]) + ".html"));
  }
  const std::string before = fsys::join(s.path, "before"), after = fsys::join(s.path, "after");
  report::PageLabels lb, la;
  // revs[1] is extracted into before and revs[0] into after. If the first extraction fails, the
  // second is not attempted.
  if (!extract(h, name, revs[1], before, lb) || !extract(h, name, revs[0], after, la)) return 1;
  if (!report::changes_page(before, after, lb, la, html, error)) {
    fail(error);
    return 1;
  }
  return deliver(r, html,
                 history_page_path(name + "_" + short_rev(revs[1]) + "-" + short_rev(revs[0]) + ".html"));
}

int run_report(const Context& ctx, const ReportArgs& r) {
  // The data folder is made absolute first, because the unit pages default to a folder inside it.
  if (!absolute_data_folder()) return usage("--data: path too long");
  if (r.unit.empty()) {
    // Without --unit only a folder page is possible, and --changes alone is refused.
    if (r.changes) return usage("report: --changes goes with --unit NAME");
    return run_folder_report(r);
  }
  return run_unit_report(ctx, r);
}

void register_report(Command& cli, Context&) {
  static ReportArgs args;
  // Reset so each registration starts with no arguments, flags or paths.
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
