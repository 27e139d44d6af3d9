// korsync report: a backup folder, or a unit's revisions in the fleet's
// history, as one HTML page.
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/file_system.h"
#include "app/operator.h"
#include "cli/context.h"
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

int run_report(const ReportArgs& r) {
  if (!absolute_data_folder()) return usage("--data: path too long");
  if (r.unit.empty()) {
    if (r.changes) return usage("report: --changes goes with --unit NAME");
    return run_folder_report(r);
  }
  return usage("report --unit: not yet");
}

void register_report(CLI::App& cli, Context&) {
  static ReportArgs args;
  args = ReportArgs{};
  CLI::App* c = add_command(cli, "report",
                            "one HTML page of a backup folder (DIR), of a unit's revision in the fleet's history "
                            "(--unit NAME [REV]) or of what changed between two (--unit NAME --changes [REV [REV]])",
                            [](Context&) { return run_report(args); });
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
