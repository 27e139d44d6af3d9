// korsync fleet report: the fleet at a glance, one folder of pages.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/cp1251.h"
#include "app/file_system.h"
#include "app/operator.h"
#include "cli/console.h"
#include "cli/fleet_pages.h"
#include "cli/history_access.h"
#include "report/fleet_page.h"

namespace kor::cli {

namespace {

using namespace kor::fleet;

// The default folder is data folder/kor_reports/fleet; remake_fleet_pages always writes here.
std::string default_out() { return fsys::join(fsys::join(app().dataFolder, "kor_reports"), "fleet"); }

// A negative age becomes JSON null. The day counts are copied in the order the row keeps them.
Json row_json(const report::FleetRow& r) {
  Json days = Json::array();
  for (int d : r.recentDays) days.push_back(d);
  return {{"unit", r.name},
          {"note", json_text(r.note)},
          {"reached", json_text(r.reached)},
          {"unit_version", json_text(r.unitVersion)},
          {"verdict", report::verdict_key(r.verdict)},
          {"verdict_text", json_text(r.verdictText)},
          {"last_good", r.lastGood},
          {"last_good_age_hours", r.lastGoodAgeHours < 0 ? Json() : Json(r.lastGoodAgeHours)},
          {"last_change", r.lastChange},
          {"last_change_subject", json_text(r.lastChangeSubject)},
          {"last_change_commit", r.lastChangeCommit},
          {"changes_90_days_ago", days},
          {"page", r.page},
          {"changes_page", r.changesPage}};
}

// Gathers what one report build gives back: whether it worked, the index path or the reason it
// failed, the rows, the header and per-unit warnings.
struct Made {
  bool ok = false;
  std::string index, why;
  std::vector<report::FleetRow> rows;
  report::FleetHeader header;
  std::vector<std::string> warnings;
};

// The Scratch folder exists only for the make_fleet_report call and is removed when make returns.
// The index path is filled even on failure; callers use it only when ok is set.
Made make(const std::vector<FleetUnit>& units, const std::string& history, const std::string& out, int maxAge,
          const PushOutcome* push) {
  Made m;
  Scratch s;
  report::FleetReportOptions o;
  o.units = units;
  o.history = history;
  // The status file is derived from the same history folder passed in, so the pages and fleet
  // status agree.
  o.statusFile = status_file_of(history);
  o.out = out;
  o.scratch = s.path;
  o.maxAgeHours = maxAge;
  o.push = push;
  m.index = fsys::join(out, "index.html");
  m.ok = report::make_fleet_report(o, m.rows, m.header, m.warnings, m.why);
  return m;
}

struct ReportArgs {
  std::string out;
  bool open = false;
  int maxAge = 48;
};

int run_fleet_report(Context& ctx, const ReportArgs& a) {
  if (!absolute_data_folder()) return usage("--data: path too long");
  // The file is loaded the same way as in load_units, with the same exit code 2 on refusal.
  const std::string path = absolute_or_as_given(fleet_file_path(ctx.fleetFile, ctx.configFile));
  std::vector<FleetUnit> units;
  FleetError err;
  if (!load_fleet(path, units, err)) {
    console::write(stderr, "korsync: " + console::native_to_utf8(err.text()) + "\n");
    return 2;
  }
  const std::string out = a.out.empty() ? default_out() : absolute_or_as_given(a.out);
  // No push outcome is passed: this command reports what is there and runs no backup.
  const Made m = make(units, history_folder(app().dataFolder), out, a.maxAge, nullptr);
  if (!m.ok) {
    ShowMessage(("страницы парка не составлены: " + m.why).c_str(), Icon::Error);
    return 1;
  }
  // The index is there, but a unit without its page is not the whole report.
  for (const std::string& w : m.warnings) ShowMessage(w.c_str(), Icon::Warning);
  if (ctx.json) {
    Json rows = Json::array();
    for (const report::FleetRow& r : m.rows) rows.push_back(row_json(r));
    // status_stale is null when the status file matches the latest run, and otherwise holds the
    // text explaining why it does not.
    ctx.result = {{"fleet", json_text(path)}, {"index", json_text(m.index)}, {"push", json_text(m.header.push)},
                  {"pushed", m.header.pushOk},
                  {"status_stale", m.header.statusStale.empty() ? Json() : Json(json_text(m.header.statusStale))},
                  {"units", rows}};
  } else {
    print_out(m.index + "\n");
  }
  // The browser is opened only after the output is written, so a failed open still leaves the
  // index path printed.
  if (a.open && !fsys::open_document(m.index.c_str())) {
    ShowMessage(("Не удалось открыть " + m.index).c_str(), Icon::Error);
    return 1;
  }
  return 0;
}

void register_fleet_report(Command& cli, Context&) {
  Command* fleet = command_group(cli, "fleet", "the units of the fleet file (fleet.ini beside the settings, or --fleet)");
  static ReportArgs args;
  args = ReportArgs{};
  Command* c = add_command(*fleet, "report",
                            "the fleet at a glance: index.html with a row per unit (verdict, last good backup, last "
                            "change) and each unit's pages beside it",
                            [](Context& ctx) { return run_fleet_report(ctx, args); });
  json_command(c);
  c->add_option("--out", args.out, "the pages' folder (default: kor_reports/fleet in the data folder)");
  c->add_flag("--open", args.open, "open the index in the desktop's browser");
  c->add_option("--max-age", args.maxAge, "hours: an older last good backup is shown as stale (default 48)")
      ->check(PositiveNumber);
}

const Registrar reg(register_fleet_report, 28);

}  // namespace

// Called by fleet backup, this writes to the default folder with a fixed 48-hour limit, whatever
// --max-age report was last given.
void remake_fleet_pages(Context& ctx, const std::vector<FleetUnit>& units, const std::string& history,
                        const PushOutcome& push) {
  const Made m = make(units, history, default_out(), 48, &push);
  std::vector<std::string> said = m.warnings;
  if (!m.ok) said.push_back("страницы парка не составлены: " + m.why);
  // Said, but the run's result is the units' and the push's alone.
  for (const std::string& w : said)
    console::write(stderr, cp1251_to_utf8("предупреждение: ") + text_to_utf8(w) + "\n");
  if (ctx.json) {
    Json list = Json::array();
    for (const std::string& w : said) list.push_back(json_text(w));
    // This adds "pages" to a result the caller has already set, and does not replace it. index is
    // null when the pages could not be made.
    ctx.result["pages"] = {{"index", m.ok ? Json(json_text(m.index)) : Json()}, {"warnings", list}};
  } else if (m.ok) {
    print_out("pages: " + m.index + "\n");
  }
}

}  // namespace kor::cli
