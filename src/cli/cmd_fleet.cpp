// korsync fleet list / backup / status: the units of the fleet file, each
// backed up by a korsync of its own into the history.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/file_system.h"
#include "app/operator.h"
#include "app/settings.h"
#include "cli/console.h"
#include "cli/context.h"
#include "cli/fleet_pages.h"
#include "fleet/fleet_file.h"
#include "fleet/fleet_run.h"
#include "fleet/process.h"

namespace kor::cli {

namespace {

using namespace kor::fleet;

// The fleet file's units; 2 (explained) when it is refused.
int load_units(const Context& ctx, std::vector<FleetUnit>& units, std::string& path) {
  // The path comes from --fleet and the settings file through fleet_file_path, made absolute where
  // possible, so the same text reaches the output, the pages and the child runs.
  path = absolute_or_as_given(fleet_file_path(ctx.fleetFile, ctx.configFile));
  FleetError err;
  // A refused file prints its reason, converted to UTF-8, on stderr and gives exit code 2; callers
  // return any nonzero code unchanged.
  if (load_fleet(path, units, err)) return 0;
  console::write(stderr, "korsync: " + console::native_to_utf8(err.text()) + "\n");
  return 2;
}

// Pads on the right with spaces up to w and never cuts: a 20-character name in a 16-wide column
// stays whole and pushes the later columns right.
std::string pad(std::string s, size_t w) {
  if (s.size() < w) s.append(w - s.size(), ' ');
  return s;
}

// The fleet file's units and what the last runs recorded of them.
int load_units_and_status(const Context& ctx, std::vector<FleetUnit>& units, std::string& path,
                          StatusFile& status, std::string* stale = nullptr) {
  // The data folder is checked before anything else, because the history folder and status file
  // below are built from it.
  if (!absolute_data_folder()) return usage("--data: path too long");
  if (int rc = load_units(ctx, units, path)) return rc;
  // The history folder and its status file both come from the data folder, so list, status and
  // backup read the same file.
  const std::string history = history_folder(app().dataFolder), file = status_file_of(history);
  std::string started;
  // started receives the run stamp that the file itself records; it stays empty when none is set,
  // which the message below shows as "-".
  read_status(file, status, &started);
  // A run later than the one the file records could not write it: the file is no news of that run.
  const std::string last = last_run_started(history);
  // Stamps compare as text. The check runs only when a caller asks for it (status does, list does
  // not) and only once a run is known. An empty started is below any nonempty last, so a file with
  // no stamp counts as stale.
  if (stale && !last.empty() && started < last)
    *stale = file + " не записан запуском fleet backup " + last + " (в нём запуск " + (started.empty() ? "-" : started) + ")";
  return 0;
}

int run_list(Context& ctx) {
  std::vector<FleetUnit> units;
  std::string path;
  StatusFile status;
  // No stale pointer is passed, so list prints what the file says without judging its age.
  if (int rc = load_units_and_status(ctx, units, path, status)) return rc;
  Json list = Json::array();
  for (const FleetUnit& u : units) {
    const std::string port = resolved_port_text(u);
    // A unit missing from the status file gets an empty UnitStatus, shown as "-" in each column.
    const UnitStatus s = status.count(u.name) ? status.at(u.name) : UnitStatus{};
    if (ctx.json) {
      // Port, reason and note pass through json_text; the name, adapter and stamps go in as they
      // are.
      list.push_back({{"unit", u.name}, {"adapter", u.adapter}, {"port", json_text(port)},
                      {"last_good", s.lastGood}, {"last_failure", s.lastFailure}, {"why", json_text(s.why)},
                      {"note", json_text(u.note)}});
      continue;
    }
    // The columns are 16, 12, 16 and 19 wide; the failure column comes last and is unpadded
    // because its reason varies in length.
    print_out(pad(u.name, 16) + " " + pad(u.adapter.empty() ? "-" : u.adapter, 12) + " " + pad(port, 16) +
              " good: " + pad(s.lastGood.empty() ? "-" : s.lastGood, 19) + "  failed: " +
              (s.lastFailure.empty() ? "-" : s.lastFailure + " (" + s.why + ")") + "\n");
  }
  if (ctx.json) ctx.result = {{"fleet", json_text(path)}, {"units", list}};
  return 0;
}

// jobs 0 is the unset value, which the --jobs help calls all units at once; it is passed to the
// run unchanged.
struct BackupArgs {
  std::vector<std::string> names;
  int jobs = 0;
  bool accept = false;
};

int run_backup(Context& ctx, const BackupArgs& b) {
  if (!absolute_data_folder()) return usage("--data: path too long");
  // PositiveNumber rejects a given 0 or negative, so only an unset 0 reaches here; this guards
  // direct callers.
  if (b.jobs < 0) return usage("--jobs: at least 1");
  std::vector<FleetUnit> all, chosen;
  std::string path;
  if (int rc = load_units(ctx, all, path)) return rc;
  // Each name is looked up through arg_text. The first unknown name ends the command with a usage
  // error before any unit is backed up.
  for (const std::string& n : b.names) {
    const FleetUnit* u = find_unit(all, arg_text(n));
    if (!u) return usage("fleet backup: no unit " + arg_text(n) + " in " + path);
    // Named twice, it would still have one port to be read through.
    if (!find_unit(chosen, u->name)) chosen.push_back(*u);
  }
  // With no names, every unit is chosen in file order.
  if (b.names.empty()) chosen = all;
  if (chosen.empty()) return usage("fleet backup: " + path + " names no unit");

  RunOptions o;
  o.korsync = self_program();
  // The children are this same program, given the fleet file and, when set, the settings file as
  // absolute paths, so they load the same units whatever folder they start in.
  o.childOptions = {"--fleet", path};
  if (!ctx.configFile.empty()) o.childOptions.insert(o.childOptions.end(), {"--config", absolute_or_as_given(ctx.configFile)});
  o.history = history_folder(app().dataFolder);
  o.jobs = b.jobs;
  o.accept = b.accept;
  o.remote = history_remote();
  // fleetUnits lists every unit in the file, not only the chosen ones.
  for (const FleetUnit& u : all) o.fleetUnits.push_back(u.name);
  std::vector<UnitOutcome> outcomes;
  PushOutcome push;
  std::string fatal, statusFault;
  const bool json = ctx.json;
  // This is the progress callback. In JSON mode it prints nothing; otherwise each line is flushed
  // so it shows while children are still running.
  const auto say = [json](const std::string& line) {
    if (json) return;
    print_out(line + "\n");
    std::fflush(stdout);
  };
  // False means the run as a whole could not go on: the fatal reason is shown, the exit code is 1,
  // and no pages are remade.
  if (!run_fleet_backup(chosen, o, say, outcomes, push, fatal, statusFault)) {
    ShowMessage(fatal.c_str(), Icon::Error);
    return 1;
  }
  Json list = Json::array();
  std::string failed;
  if (!json) print_out("\n" + pad("unit", 16) + " " + pad("result", 10) + " items  changed  seconds\n");
  for (const UnitOutcome& u : outcomes) {
    // Negative items, CPU seconds or peak memory become JSON null rather than a number.
    if (json)
      list.push_back({{"unit", u.name}, {"result", u.result}, {"why", json_text(u.why)}, {"subject", u.subject},
                      {"items", u.items < 0 ? Json() : Json(u.items)}, {"changed", u.changed}, {"seconds", u.seconds},
                      {"cpu_seconds", u.cpuSeconds < 0 ? Json() : Json(u.cpuSeconds)},
                      {"peak_memory_kb", u.peakKb < 0 ? Json() : Json(u.peakKb)}});
    // Failed units are gathered as "name (why)" joined by "; " for the single message below.
    if (!u.ok) failed += (failed.empty() ? "" : "; ") + u.name + " (" + u.why + ")";
    if (json) continue;
    char sec[32];
    // Seconds are right-aligned in 7 with one decimal: 12.34 prints as "   12.3".
    std::snprintf(sec, sizeof sec, "%7.1f", u.seconds);
    char items[16];
    // Items are right-aligned in 5, and a negative count prints as "-".
    std::snprintf(items, sizeof items, "%5s", u.items < 0 ? "-" : std::to_string(u.items).c_str());
    print_out(pad(u.name, 16) + " " + pad(u.result, 10) + " " + items + "  " + pad(u.changed, 7) + "  " + sec + "\n");
  }
  if (json) {
    // The result must be set before remake_fleet_pages, which adds a "pages" key to it; set
    // afterwards, it would wipe that key.
    ctx.result = {{"fleet", json_text(path)}, {"history", json_text(o.history)}, {"units", list}};
    if (push.tried) ctx.result["push"] = {{"remote", json_text(push.remote)}, {"ok", push.ok}, {"why", json_text(push.why)}};
  }
  // Also after failures: the pages then show them beside the last good backups.
  remake_fleet_pages(ctx, all, o.history, push);
  std::string said = failed.empty() ? "" : "Резервная копия не сохранена: " + failed;
  // Unsaid, fleet status would go on reading the last run's status as this one's.
  if (!statusFault.empty()) said += (said.empty() ? "" : "; ") + std::string("состояние запуска не записано в ") + statusFault;
  if (!said.empty()) ShowMessage(said.c_str(), Icon::Error);
  // The commits stay here; the next run pushes them.
  if (push.tried && !push.ok)
    ShowMessage(("история не отправлена в " + push.remote + ": " + push.why).c_str(), Icon::Warning);
  // Exit 0 needs all three: no unit failed, the status was written, and the push was either not
  // tried or succeeded.
  return said.empty() && (!push.tried || push.ok) ? 0 : 1;
}

int run_status(Context& ctx, int maxAge) {
  std::vector<FleetUnit> units;
  std::string path;
  StatusFile status;
  std::string unknown;
  if (int rc = load_units_and_status(ctx, units, path, status, &unknown)) return rc;
  // The time is in Unix seconds. status_seconds below yields a negative value for a unit with no
  // good backup stamp.
  const long long now = (long long)std::time(nullptr);
  std::string bad;
  for (const FleetUnit& u : units) {
    const UnitStatus st = status.count(u.name) ? status.at(u.name) : UnitStatus{};
    std::string line;
    const long long good = status_seconds(st.lastGood);
    // Only a failure that is the unit's latest run counts: a failure followed by a good run leaves
    // lastRun different, and the unit is not failed.
    const bool failed = !st.lastFailure.empty() && st.lastFailure == st.lastRun;
    // With --max-age 48 the limit is 172800 s, so a good backup 50 hours old (180000 s) is stale.
    const bool stale = good < 0 || now - good > (long long)maxAge * 3600;
    // Precedence: a failure, then no good backup, then a status file not written by the latest
    // run, and only then ok.
    if (failed) line = "failed " + st.lastFailure + ": " + st.why;
    else if (good < 0) line = "no good backup";
    else if (!unknown.empty()) line = "not known";
    else line = "ok";
    // Hours are whole and rounded down: 7199 s prints as 1 h.
    if (good >= 0) line += ", last good backup " + st.lastGood + " (" + std::to_string((now - good) / 3600) + " h ago)";
    // The age note is added only when a good backup exists; "no good backup" already covers the
    // other case.
    if (stale && good >= 0) line += ", older than " + std::to_string(maxAge) + " h";
    print_out(u.name + ": " + line + "\n");
    if (failed || stale) bad += (bad.empty() ? "" : ", ") + u.name;
  }
  // A stale status file wins over everything: exit 1 with that message even when every line reads
  // well, and the list of bad units is not shown.
  if (!unknown.empty()) {
    ShowMessage(unknown.c_str(), Icon::Error);
    return 1;
  }
  if (bad.empty()) return 0;
  ShowMessage(("нет свежей резервной копии: " + bad).c_str(), Icon::Error);
  return 1;
}

void register_fleet(Command& cli, Context&) {
  Command* fleet = command_group(cli, "fleet", "the units of the fleet file (fleet.ini beside the settings, or --fleet)");
  json_command(add_command(*fleet, "list", "each unit, its adapter, its port (or that it is not found), its last good backup and failure",
                           run_list));
  // The handler lambda captures nothing, so its arguments live in a static. They are reset on each
  // registration so every build of the command tree starts from the defaults.
  static BackupArgs args;
  args = BackupArgs{};
  Command* b = add_command(*fleet, "backup",
                            "back up the units (default: all), a korsync each, and commit what changed to the history",
                            [](Context& ctx) { return run_backup(ctx, args); });
  json_command(b);
  b->add_option("NAME", args.names, "only these units");
  b->add_option("--jobs", args.jobs, "at most N units at once (default: all)")->check(PositiveNumber);
  b->add_flag("--accept", args.accept, "a unit that answers as another unit is taken as replaced and committed");

  // maxAge is handled the same way: a static read by the capture-less handler, reset to 48 on each
  // registration.
  static int maxAge = 48;
  maxAge = 48;
  Command* st = add_command(*fleet, "status",
                             "one line a unit; exit 1 when a unit's last run failed or its last good backup is older "
                             "than --max-age",
                             [](Context& ctx) { return run_status(ctx, maxAge); });
  st->add_option("--max-age", maxAge, "hours (default 48)")->check(PositiveNumber);
}

const Registrar reg(register_fleet, 27);

}  // namespace

}  // namespace kor::cli
