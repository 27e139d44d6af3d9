// korsync read params / write params / params show / params edit: the parameter
// memory of the unit, and parameter files as the Parameters dialog shows and
// edits them.
#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/operator.h"
#include "cli/context.h"
#include "params/param_edit.h"
#include "params/param_file.h"
#include "params/param_memory.h"
#include "params/param_view.h"
#include "params/params_host.h"
#include "unit/unit_check.h"
#include "unit/unit_items.h"

namespace kor::cli {

namespace {

// The unit's inch mark is a control byte; a terminal shows it as the quote it stands for.
std::string printable(std::string text) {
  // The text arrives as a copy, so the replacement never touches the view's own strings. Every
  // byte other than '\x02' passes through unchanged.
  for (char& c : text)
    if (c == '\x02') c = '"';
  return text;
}

// Prints a header line "[group] caption", then one indented "label | value" line per row. Rows
// whose label and value are both empty are skipped, so a group with 3 filled rows prints 4 lines.
void PrintGroup(const ParameterView& v) {
  print_out("[" + std::to_string(v.group) + "] " + printable(v.caption) + "\n");
  for (int i = 0; i < kParamRows; ++i) {
    if (v.label[i].empty() && v.value[i].empty()) continue;
    print_out("  " + printable(v.label[i]) + " | " + printable(v.value[i]) + "\n");
  }
}

// This is the JSON form of PrintGroup and skips the same rows. Each kept row carries its 1-based
// number, so array index 0 becomes "row": 1, the same numbering that params edit takes as ROW.
Json GroupJson(const ParameterView& v) {
  Json rows = Json::array();
  for (int i = 0; i < kParamRows; ++i) {
    if (v.label[i].empty() && v.value[i].empty()) continue;
    rows.push_back({{"row", i + 1}, {"label", json_text(printable(v.label[i]))}, {"value", json_text(printable(v.value[i]))}});
  }
  return {{"group", v.group}, {"caption", json_text(printable(v.caption))}, {"rows", rows}};
}

// Lists every tree item in order with its nesting depth. An item whose group is 0 gets a null
// group instead of a number.
Json TreeJson() {
  const auto& items = parameter_tree_items();
  Json tree = Json::array();
  for (const TreeItem& it : items) {
    int depth = 0;
    // Counts parent links until an index below zero, so a root is depth 0 and its child depth 1.
    // The loop ends only if the parent links reach a negative index.
    for (int p = it.parent; p >= 0; p = items[size_t(p)].parent) ++depth;
    tree.push_back({{"text", json_text(it.text)}, {"depth", depth}, {"group", it.group ? Json(it.group) : Json()}});
  }
  return tree;
}

// Uses the same depth walk as TreeJson, with two spaces of indent per level. A depth-2 item "Оси"
// in group 5 prints as "    Оси [5]", and an item with group 0 gets no bracket.
void PrintTree() {
  const auto& items = parameter_tree_items();
  for (const TreeItem& it : items) {
    int depth = 0;
    for (int p = it.parent; p >= 0; p = items[size_t(p)].parent) ++depth;
    std::string line(size_t(depth) * 2, ' ');
    line += it.text;
    if (it.group) line += " [" + std::to_string(it.group) + "]";
    print_out(line + "\n");
  }
}

// Answers the input dialog the way the operator would have filled it: the text
// of field 199, the bar's position, or the list item ("нет", "<P1.n", "<P1.n!").
class AnswerHost : public ParamsHost {
 public:
  AnswerHost(bool given, std::string value) : given_(given), value_(std::move(value)) {}

  // Sets opened before anything else, so RunEdit learns that the row opened the dialog even when
  // this returns 2. Returns 2 at once when no VALUE was given, and 2 when the value does not fit
  // the shown controls; otherwise it returns 1. A bar takes 1 to 3 decimal digits only: "12" sets
  // barPos 12, while "-1" or "1000" returns 2.
  int RunInputDialog(InputFields& f) override {
    opened = true;
    if (!given_) return 2;
    if (f.textShown) f.text = value_;
    if (f.barShown) {
      if (value_.empty() || value_.size() > 3 || value_.find_first_not_of("0123456789") != std::string::npos)
        return 2;
      f.barPos = std::stoi(value_);
    }
    if (f.listShown) {
      std::string item = value_;
      // A trailing '!' marks the choice as inverted and is cut off before the lookup, so "<P1.3!"
      // selects "<P1.3" inverted. If several items match, the last one wins. Item 0 cannot be
      // inverted: "нет!" returns 2.
      f.inverted = !item.empty() && item.back() == '!';
      if (f.inverted) item.pop_back();
      f.selected = -1;
      for (size_t i = 0; i < f.items.size(); ++i)
        if (f.items[i] == item) f.selected = int(i);
      if (f.selected < 0 || (f.selected == 0 && f.inverted)) return 2;
    }
    return 1;
  }

  // Public so that RunEdit can read it once EditParameterRow returns.
  bool opened = false;

 private:
  bool given_;
  std::string value_;
};

// Puts the do-nothing host back whichever way the command ends.
struct HostScope {
  explicit HostScope(ParamsHost* h) { set_params_host(h); }
  ~HostScope() { set_params_host(nullptr); }
};

// Accepts 1 to 3 decimal digits only, so signs and spaces fail and "007" reads as 7. The value
// must then lie within low..high. out is written even when the range check rejects it.
bool parse_number(const std::string& s, int low, int high, int& out) {
  if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoi(s);
  return out >= low && out <= high;
}

// Registration fills these. Each positional value is appended to g_editArgs as it is parsed, and
// RunEdit reads both when the command runs.
Command* g_edit = nullptr;
std::vector<std::string> g_editArgs;

int RunEdit() {
  // A VALUE such as "-5.000" looks like an option and ends the parse: it is among the rest.
  std::vector<std::string> args = g_editArgs;
  // Values parsed before the stop come first and the unparsed tail follows, so "f.koreep 3 2
  // -5.000" yields four args in order.
  for (const std::string& r : g_edit->remaining()) args.push_back(r);
  if (args.size() < 3 || args.size() > 4) return usage("params edit FILE GROUP ROW [VALUE]");
  int group = 0, row = 0;
  if (!parse_number(args[1], 0, 14, group)) return usage("params edit: GROUP is 0..14");
  if (!parse_number(args[2], 1, kParamRows, row)) return usage("params edit: ROW is 1..14");
  // given means a fourth argument exists, even an empty one. An empty VALUE still counts as an
  // answer to the dialog.
  const bool given = args.size() == 4;
  const std::string value = given ? arg_text(args[3]) : std::string();
  if (value.size() > kInputTextMax) return usage("params edit: VALUE takes at most 14 characters");
  const std::string path = absolute_or_as_given(args[0]);

  AnswerHost host(given, value);
  // Declared after host, so it is destroyed first and the installed host pointer is cleared before
  // host itself goes.
  HostScope scope(&host);
  if (!OpenParameterFile(path.c_str())) return 1;
  // The click lands on the group as the dialog shows it.
  ShowParameterGroup(group);
  // ROW is 1-based and kValueRowControls is indexed from 0, so ROW 1 clicks kValueRowControls[0].
  const EditResult result = EditParameterRow(kValueRowControls[row - 1], group);
  // These checks follow the click because only the click shows whether the row opens the input
  // dialog. Nothing has been saved yet, so these exits leave FILE unchanged.
  if (host.opened && !given) return usage("params edit: this row opens the input dialog; give VALUE");
  if (!host.opened && given) return usage("params edit: this row takes no VALUE");
  if (result == EditResult::Refused) {
    ShowMessage("Ввод не принят, файл не изменен", Icon::Error);
    return 1;
  }
  // Only an edit that was not refused is saved in place. The group is then printed as it now
  // stands.
  if (!SaveRememberedParameterFile()) return 1;
  PrintGroup(param_view());
  return 0;
}

void register_params(Command& cli, Context&) {
  Command* read = command_group(cli, "read", "read from the unit into the data folder");
  // The result starts with an empty "saved" list, and app().kind is set before the read starts.
  json_command(add_command(*read, "params", "read the unit's parameter memory into kor_parameters", [](Context& ctx) {
    ctx.result = {{"kind", "params"}, {"saved", Json::array()}};
    app().kind = DataKind::Parameters;
    ReadParameterMemory();
    return 0;
  }));

  // Static because the options bind to these variables and the lambda reads them when the command
  // runs, long after registration returns.
  static std::string writeFile;
  static bool verify = false, noVerify = false;
  Command* write = command_group(cli, "write", "write a file into the unit");
  Command* wp = add_command(*write, "params", "back up the unit's parameter memory, then write FILE into it",
                             [](Context& ctx) {
                               const std::string path = absolute_or_as_given(writeFile);
                               ctx.result = {{"kind", "params"}, {"file", json_text(path)}, {"saved", Json::array()}};
                               if (!accepted_file(DataKind::Parameters, path)) return 1;
                               AppState& a = app();
                               // selectedFile is a fixed char array. Requiring size below its
                               // length leaves room for the terminating null that strcpy writes.
                               if (path.size() >= sizeof a.selectedFile) return usage("write params: path too long");
                               std::strcpy(a.selectedFile, path.c_str());
                               a.kind = DataKind::Parameters;
                               std::vector<uint8_t> sent;
                               WriteParametersCommand(&sent);
                               // No read-back follows a failed write. --no-verify overrides
                               // --verify, and with neither flag the stored setting decides
                               // through verify_wanted.
                               if (ctx.op->failed() || !verify_wanted(verify, noVerify)) return 0;
                               // The file may be the backup the write has just replaced.
                               const ParameterImage img = make_parameter_image(sent);
                               return VerifyParameterWrite(std::string(img.begin(), img.end())) ? 0 : 1;
                             });
  json_command(wp);
  wp->add_option("FILE", writeFile, "a .koreep or .bin parameter file")->required();
  wp->add_flag("--verify", verify, "read the memory back and compare it with what was sent (default: setting verify)");
  wp->add_flag("--no-verify", noVerify, "do not read the memory back");

  Command* params = command_group(cli, "params", "parameter files as the Parameters dialog shows and edits them");
  static std::string showFile;
  static int showGroup = -1;
  Command* show = add_command(*params, "show", "open FILE as the editor does and print its tree and groups",
                               [](Context& ctx) {
                                 // -1 means every group. The option's Range check already bounds a
                                 // given GROUP, and this test refuses anything above 14 again.
                                 if (showGroup > 14) return usage("params show: GROUP is 0..14");
                                 if (!OpenParameterFile(absolute_or_as_given(showFile).c_str())) return 1;
                                 if (ctx.json) {
                                   Json groups = Json::array();
                                   if (showGroup >= 0) {
                                     groups.push_back(GroupJson(ShowParameterGroup(showGroup)));
                                   } else {
                                     ctx.result["tree"] = TreeJson();
                                     for (const TreeItem& it : parameter_tree_items())
                                       if (it.group) groups.push_back(GroupJson(ShowParameterGroup(it.group)));
                                   }
                                   // The file is reported as typed, not made absolute.
                                   ctx.result["file"] = json_text(showFile);
                                   ctx.result["groups"] = groups;
                                   return 0;
                                 }
                                 if (showGroup >= 0) {
                                   PrintGroup(ShowParameterGroup(showGroup));
                                   return 0;
                                 }
                                 PrintTree();
                                 for (const TreeItem& it : parameter_tree_items()) {
                                   if (!it.group) continue;
                                   print_out("\n");
                                   PrintGroup(ShowParameterGroup(it.group));
                                 }
                                 return 0;
                               });
  json_command(show);
  // Reset so that each registration starts with all groups selected.
  showGroup = -1;
  show->add_option("FILE", showFile, "a .koreep or .bin parameter file")->required();
  show->add_option("GROUP", showGroup, "only this group (0..14)")->check(Range(0, 14));

  g_edit = add_command(*params, "edit",
                       "FILE GROUP ROW [VALUE]: click value row ROW (1..14) of GROUP, VALUE answering the input "
                       "dialog, then save FILE in place",
                       [](Context&) { return RunEdit(); });
  g_edit->prefix_command();  // VALUE may look like an option: "-5.000"
  // keep appends every parsed value in the order FILE, GROUP, ROW, VALUE, which is the order
  // RunEdit indexes.
  g_editArgs.clear();
  static std::string file, group, row, value;
  const auto keep = [](const std::string& v) { g_editArgs.push_back(v); };
  g_edit->add_option("FILE", file, "a .koreep or .bin parameter file")->required()->each(keep);
  g_edit->add_option("GROUP", group, "the group (0..14)")->required()->each(keep);
  g_edit->add_option("ROW", row, "the value row (1..14)")->required()->each(keep);
  g_edit->add_option("VALUE", value, "what the input dialog is given, for rows that open it")->each(keep);
}

const Registrar reg(register_params, 30);

}  // namespace

}  // namespace kor::cli
