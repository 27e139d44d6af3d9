// korsync: the command line. Drives the same operations the window does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <vector>

#include "app/file_system.h"
#include "app/adapters.h"
#include "app/app_state.h"
#include "app/exchange_log.h"
#include "app/file_kinds.h"
#include "app/operator.h"
#include "app/settings.h"
#include "app/version.h"
#include "cli/console.h"
#include "cli/context.h"
#include "fleet/fleet_file.h"
#include "app/cp1251.h"
#include "link/logged_port.h"
#include "link/port_url.h"
#include "link/rs232.h"


namespace kor::cli {

namespace {

// Printed after every reason usage() gives, so each usage error ends with the synopsis.
const char kUsage[] =
    "usage: korsync [--port PORT] [--speed BPS] [--data DIR] [--config FILE] [--open] [--quiet] [--fast] [--verbose]\n"
    "               [--log FILE] [--json] COMMAND [ARGS]   (korsync --help lists the commands)\n";

}  // namespace

// The reason is in the program's code page, so it is turned into UTF-8 before it is written. 2 is
// the usage-error status that Runner's contract names.
int usage(const std::string& why) {
  console::write(stderr, "korsync: " + console::native_to_utf8(why) + "\n" + kUsage);
  return 2;
}

// COMn, a bare n or Windows' own name for the port, \\.\COMn, name a COM
// number (1..256, as the settings dialog lists them); anything else is a
// device path.
static bool parse_port(const std::string& given, int& com, std::string& path) {
  // Case-insensitive test for a leading "COM". Anything shorter than three characters never
  // matches.
  auto comName = [](const std::string& s) {
    return s.size() >= 3 && (s[0] == 'C' || s[0] == 'c') && (s[1] == 'O' || s[1] == 'o') && (s[2] == 'M' || s[2] == 'm');
  };
  const bool device = given.compare(0, 4, "\\\\.\\") == 0 && comName(given.substr(4));
  const std::string s = device ? given.substr(4) : given;
  std::string digits = s;
  if (comName(s)) digits = s.substr(3);
  // Traces: "COM7" or "7" gives com 7 and an empty path. "com300" gives 300 and is refused. "0001"
  // has four digits and is refused before atoi, although its value is 1.
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
    if (digits.size() > 3) return false;
    com = std::atoi(digits.c_str());
    path.clear();
    return com >= 1 && com <= 256;
  }
  // "COM" alone leaves no digits, and "COMx" leaves a non-digit; both are refused here instead of
  // being taken as device paths. Any other non-empty text is a path, with com 0.
  if (s.empty() || comName(s)) return false;
  path = s;
  com = 0;
  return true;
}

// Joined with ", " for the --speed help text and its error message.
std::string accepted_speeds() {
  std::string list;
  for (int sp : CRs232::AcceptedSpeeds()) list += (list.empty() ? "" : ", ") + std::to_string(sp);
  return list;
}

// --unit NAME: the unit's port, speed and fast setting from the fleet file,
// where nothing given on the command line says otherwise.
static std::optional<int> apply_unit(Context& ctx, int& unitFast) {
  using namespace kor::fleet;
  // Returns nullopt to let the run go on, or else an exit status. A fleet file that cannot be
  // loaded gives 2, an unknown unit gives 2, and a port that cannot be resolved gives 1.
  std::vector<FleetUnit> units;
  FleetError err;
  const std::string path = fleet_file_path(ctx.fleetFile, ctx.configFile);
  if (!load_fleet(path, units, err)) {
    console::write(stderr, "korsync: " + console::native_to_utf8(err.text()) + "\n");
    return 2;
  }
  // The name is put into the program's code page before it is looked up.
  const FleetUnit* u = find_unit(units, arg_text(ctx.unit));
  if (!u) return usage("--unit: no unit " + arg_text(ctx.unit) + " in " + path);
  // A --port given on the command line wins over the unit's port.
  if (ctx.port.empty()) {
    std::string why;
    if (!resolve_port(*u, AdapterListEntries(), ctx.port, why)) {
      // The reason is in the program's code page, so it is converted to UTF-8 for the terminal.
      console::write(stderr, text_to_utf8("ошибка: " + why + "\n"));
      return 1;
    }
  }
  if (!ctx.speed) ctx.speed = u->speed;
  // Copied as it stands. The caller treats 1 as on and any other value as off. It keeps -1 when no
  // unit is given.
  unitFast = u->fast;
  return std::nullopt;
}

// Returns an exit status to stop with, or nullopt. The settings file is set first, so every stored
// setting read later comes from --config. The unit comes next, so its port and speed count as if
// they had been given.
static std::optional<int> apply_globals(Context& ctx) {
  AppState& a = app();
  set_settings_file(ctx.configFile);
  int unitFast = -1;
  if (!ctx.unit.empty())
    if (auto rc = apply_unit(ctx, unitFast)) return rc;
  PortUrl stored;
  // The stored port is read only when no port was given.
  const std::string storedPort = ctx.port.empty() ? PortSetting() : "";
  if (ctx.port.empty() && parse_port_url(storedPort, stored)) {
    // A network port in the settings stands for the adapter, as in the window.
    std::snprintf(a.portPath, sizeof a.portPath, "%s", storedPort.c_str());
  } else if (ctx.port.empty()) {
    // The last adapter discovery finds, as the window does.
    AdapterScan s = ScanAdapters();
    // Kept so run() can pass the operator a hint about the missing adapter.
    ctx.noPort = !s.any;
    if (s.any) {
      const AdapterEntry& e = s.table[s.chosen];
#ifdef _WIN32
      a.comPort = PortNumberOf(e.portCopy);
#else
      std::snprintf(a.portPath, sizeof a.portPath, "%s", e.portName);
#endif
    }
  } else {
    int com = 0;
    std::string path;
    PortUrl url;
    // A network-looking port that fails to parse gets its own message. One that parses goes on
    // through parse_port as a device path and ends up in portPath.
    if (is_network_port(ctx.port) && !parse_port_url(ctx.port, url))
      return usage("--port: " + ctx.port + " is no network port: give rfc2217://HOST:PORT or socket://HOST:PORT");
    if (!parse_port(ctx.port, com, path))
      return usage("--port: " + ctx.port +
                   " is no port: give COM1..COM256, a number 1..256, a device path, rfc2217://HOST:PORT or socket://HOST:PORT");
    // The path must leave room for the terminator in the fixed array before strcpy. For a COM
    // number the path is empty, which clears portPath.
    if (path.size() >= sizeof a.portPath) return usage("--port: path too long");
    a.comPort = com;
    std::strcpy(a.portPath, path.c_str());
  }
  if (ctx.speed) {
    // A nonzero speed comes from --speed or from the unit, and it is checked against the list
    // CRs232 accepts. Zero leaves the choice to the stored setting.
    if (!CRs232::SpeedAccepted(ctx.speed)) return usage("--speed: " + std::to_string(ctx.speed) + " bit/s is not an accepted speed (" + accepted_speeds() + ")");
    a.speed = ctx.speed;
  } else {
    ReadSpeedSetting();
  }
  std::string data = ctx.dataDir;
  // The current folder as the file layer names every path (on Windows through UTF-16, never the ANSI code page).
  if (data.empty()) data = fsys::current_dir();
  if (data.size() >= sizeof a.dataFolder) return usage("--data: path longer than 259 characters");
  std::strcpy(a.dataFolder, data.c_str());
  if (ctx.dataDir.empty()) ReadDataFolderSetting();
  // Taken before units/NAME is added, so the fleet's history is found in the shared folder.
  ctx.fleetData = a.dataFolder;
  // With --unit and no --data, the folder becomes join(join(DATA, "units"), NAME) and is created.
  // For DATA "d" and unit "u1" that is d, units, u1.
  if (!ctx.unit.empty() && ctx.dataDir.empty()) {
    // Each unit's files apart from the others'.
    const std::string text = fsys::join(fsys::join(a.dataFolder, "units"), arg_text(ctx.unit));
    if (text.size() >= sizeof a.dataFolder) return usage("--data: path longer than 259 characters");
    fsys::make_dirs(text.c_str());
    std::strcpy(a.dataFolder, text.c_str());
  }
  // The fast setting goes by precedence: --fast first, then the unit's own setting, then the
  // stored one.
  if (ctx.fast)
    a.fastMode = true;
  else if (unitFast >= 0)
    a.fastMode = unitFast == 1;
  else
    ReadFastSetting();
  return std::nullopt;
}

std::string absolute_path(const std::string& path, std::error_code& ec) {
  // Cleared first so that an error from an earlier use of ec does not linger. Any failure of the
  // file layer shows up as invalid_argument.
  ec.clear();
  std::string out;
  if (!fsys::absolute_path(path.c_str(), out)) ec = std::make_error_code(std::errc::invalid_argument);
  return out;
}

std::string absolute_or_as_given(const std::string& path) {
  std::error_code ec;
  const std::string p = absolute_path(path, ec);
  return ec ? path : p;
}

std::string file_name(const std::string& path) {
#ifdef _WIN32
  // When no separator is found, npos + 1 wraps to 0 and the whole path comes back. A path that
  // ends in a separator gives an empty name.
  return path.substr(path.find_last_of("\\/") + 1);
#else
  return path.substr(path.find_last_of('/') + 1);
#endif
}

bool absolute_data_folder() {
  AppState& a = app();
  std::error_code ec;
  const std::string abs = absolute_path(a.dataFolder, ec);
  // The size is checked before the copy. On failure the data folder is left as it was.
  if (ec || abs.size() >= sizeof a.dataFolder) return false;
  std::strcpy(a.dataFolder, abs.c_str());
  return true;
}

bool accepted_file(DataKind kind, const std::string& path) {
  if (FileAccepted(kind, path.c_str())) return true;
  // The window's text for a dropped file, and what it would have taken.
  ShowMessage(("Неверный формат файла (ожидается " + std::string(AcceptedExtensions(kind)) + ")").c_str(), Icon::Error);
  return false;
}

std::string arg_text(const std::string& s) {
#ifdef _WIN32
  return s;  // the arguments were taken in code page 1251
#else
  // POSIX arguments arrive as UTF-8. On Windows, console::arguments already produced code page
  // 1251.
  return utf8_to_cp1251(s);
#endif
}

void print_out(const std::string& text) {
  console::write(stdout, text_to_utf8(text));
}

namespace {
struct Registration {
  RegisterFn fn;
  int order;
};
// A function-local static is built on first use, so Registrars in other files' static initialisers
// can add to it whatever order those run in.
std::vector<Registration>& registry() {
  static std::vector<Registration> r;
  return r;
}
}  // namespace

Registrar::Registrar(RegisterFn f, int order) { registry().push_back({f, order}); }

void register_all(Command& app, Context& ctx) {
  // Files register in link order; help lists the commands in the order a user looks for them.
  std::vector<Registration> all = registry();
  // A copy is sorted, leaving the registry as it is. The stable sort keeps link order among files
  // with the same order, for example the default 100.
  std::stable_sort(all.begin(), all.end(), [](const Registration& a, const Registration& b) { return a.order < b.order; });
  for (const Registration& r : all) r.fn(app, ctx);
}

// Parsing only records the chosen command's runner here. run() calls it once the global options
// have taken effect.
Runner& pending_runner() {
  static Runner r;
  return r;
}

Command* add_command(Command& parent, const std::string& name, const std::string& help, Runner run) {
  Command* sub = parent.add_subcommand(name, help);
  // The runner is captured by value, since the parser calls this callback after add_command has
  // returned.
  sub->callback([run]() { pending_runner() = run; });
  return sub;
}

namespace {
// The commands that accept --json. It is refilled by register_all on each run.
std::vector<const Command*>& json_commands() {
  static std::vector<const Command*> c;
  return c;
}

Json shown_messages(const CliOperator& o) {
  Json list = Json::array();
  // Each message becomes {"icon", "text"}, with the text passed through json_text.
  for (const ShownMessage& m : o.shown()) list.push_back({{"icon", m.icon}, {"text", json_text(m.text)}});
  return list;
}
}  // namespace

Command* json_command(Command* command) {
  json_commands().push_back(command);
  return command;
}

Command* command_group(Command& cli, const std::string& name, const std::string& help) {
  // Several command files call this with the same name, and the first call creates the group. A
  // group requires exactly one subcommand, so naming the group alone is a parse error.
  if (Command* s = cli.find_subcommand(name)) return s;
  Command* g = cli.add_subcommand(name, help);
  g->require_subcommand(1);
  return g;
}

int run(int argc, char** argv) {
  init_program_version();
  // Both are reset so that a second call to run in the same process sees nothing of the previous
  // parse.
  pending_runner() = nullptr;
  json_commands().clear();
  Context ctx;
  Command cli{"korsync: programs, parameters and firmware of a KOR unit over a serial line", "korsync"};
  cli.add_option("--port", ctx.port, "serial port: a device path, COMn, \\\\.\\COMn or n (default: the adapter found)");
  cli.add_option("--speed", ctx.speed, "line speed in bit/s, one of " + accepted_speeds() + " (default: stored, else 200000)");
  cli.add_option("--data", ctx.dataDir, "data folder (default: stored, else the current directory)");
  cli.add_option("--config", ctx.configFile, "settings file instead of the per-user one")->envname("KORSYNC_CONFIG");
  cli.add_flag("--open", ctx.open, "answer Yes when asked to open the folder of a saved file");
  cli.add_flag("--quiet", ctx.quiet, "no progress bar");
  cli.add_flag("--fast", ctx.fast,
               "end each wait as soon as the answer is complete (the fixed wait stays the limit; default: stored)");
  cli.add_flag("--verbose", ctx.verbose, "remarks on how the work is done, on stderr");
  cli.add_option("--log", ctx.logFile,
                 "append every frame, wait and message of the run to FILE (default: the setting log; kept under 8 MB)");
  cli.add_option("--unit", ctx.unit, "a unit of the fleet file: its port, speed, fast setting and data folder data/units/NAME");
  cli.add_option("--fleet", ctx.fleetFile, "the fleet file instead of fleet.ini beside the settings")->envname("KORSYNC_FLEET");
  cli.add_flag("--json", ctx.json, "info, ports, config, program check, params show, read, write, backup, compare, fleet list, fleet backup, history and diff: one JSON document on stdout");
  cli.set_version_flag("--version", "show the version and build, then exit");
  cli.require_subcommand(1);
  register_all(cli, ctx);

  // argv[0], the program name, is left out of parsing.
  switch (cli.parse(std::vector<std::string>(argv + 1, argv + argc))) {
    case Command::Parsed::Help:
      print_out(cli.help());
      return 0;
    case Command::Parsed::Version:
      print_out(version_report("korsync"));
      return 0;
    case Command::Parsed::Error:
      return usage(cli.error());
    case Command::Parsed::Run:
      break;
  }
  // Checked against the leaf command before any global option takes effect. A refusal is a usage
  // error.
  if (ctx.json) {
    const Command* leaf = cli.chosen();
    if (std::find(json_commands().begin(), json_commands().end(), leaf) == json_commands().end())
      return usage("--json: " + leaf->get_name() + " has no JSON output");
  }
  if (auto rc = apply_globals(ctx)) return *rc;
  CliOperator oper(ctx.open, ctx.quiet);
  oper.SetVerbose(ctx.verbose);
  if (ctx.noPort) oper.SetNoPortHint("адаптер не найден: подключите адаптер или укажите --port");
  // The device is portPath when set, else the path of the COM number, else empty. It names the
  // port to the operator and in the log header.
  const std::string device = app().portPath[0] ? app().portPath : app().comPort ? com_device_path(app().comPort) : "";
  oper.SetPortName(device);
  ctx.op = &oper;
  // From here on every return clears the operator, the log failure included.
  set_operator(&oper);
  int status = 0;
  {
    // --log FILE, else the setting "log".
    LoggedRun log;
    const std::string logFile = ctx.logFile.empty() ? LogSetting() : ctx.logFile;
    std::string command;
    // The command line is rebuilt for the log header by joining the arguments after the program
    // name with spaces.
    for (int i = 1; i < argc; ++i) command += std::string(i > 1 ? " " : "") + argv[i];
    const AppState& a = app();
    if (!logFile.empty() && !log.Start(logFile, "korsync " + command, device, a.speed)) {
      set_operator(nullptr);
      return usage("--log: cannot append to " + logFile);
    }
    Runner r = pending_runner();
    if (r) {
      status = r(ctx);
      // A command that returned 0 while the operator recorded a failure exits 1, so the status
      // follows the messages shown.
      if (status == 0 && oper.failed()) status = 1;
    }
    log.End(status);
  }
  set_operator(nullptr);
  // No JSON is written after a usage error. Files are appended to "saved" only when the command
  // created that key.
  if (ctx.json && status != 2) {
    if (ctx.result.contains("saved"))
      for (const std::string& f : oper.saved()) ctx.result["saved"].push_back(json_text(f));
    ctx.result["ok"] = status == 0;
    ctx.result["messages"] = shown_messages(oper);
    print_json(ctx.result);
  }
  // Flushed explicitly so all output is out before the status is returned.
  std::fflush(stdout);
  return status;
}

}  // namespace kor::cli
