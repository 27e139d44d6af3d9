/*
 * Builds one self-contained HTML page for a backup folder. backup_page loads and checks the
 * folder, then writes the facts table, the held programs, the parameter groups in the dialog's
 * tree order and both correction tables, each table with an inline SVG chart. All text goes
 * through HtmlWriter, so it is escaped and converted from code page 1251; only the style sheet and
 * tags go in as raw markup. parse_correction reads a correction file into a CorrectionTable, which
 * correction_svg and correction_figure then draw. default_page_path names the page beside the
 * folder, and save_page writes it through fsys::replace_file.
 */
#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/file_system.h"
#include "app/lines.h"
#include "app/version.h"
#include "params/param_set.h"
#include "params/param_view.h"
#include "report/html_writer.h"
#include "report/report_parts.h"
#include "transfer/download_title.h"
#include "unit/sha256.h"
#include "unit/unit_compare.h"

namespace kor::report {

namespace detail {

// Plain, printable on A4, readable without any font but the system's.
const char kStyle[] =
    "body{font-family:sans-serif;font-size:13px;margin:16px 24px;color:#111;background:#fff}"
    "h1{font-size:20px;margin:0 0 8px}h2{font-size:16px;margin:20px 0 6px;border-bottom:2px solid #356}"
    "h3{font-size:14px;margin:12px 0 4px}"
    "table{border-collapse:collapse;margin:4px 0 10px}"
    "th,td{border:1px solid #9ab;padding:2px 8px;text-align:left;vertical-align:top}"
    "th{background:#e4ecf2}caption{text-align:left;font-weight:bold;padding:2px 0}"
    "td.n{text-align:right}code,.mono{font-family:monospace;white-space:pre}"
    ".ok{color:#064}.bad{color:#a00;font-weight:bold}"
    ".groups{display:flex;flex-wrap:wrap;align-items:flex-start;gap:0 24px}"
    ".plot{display:flex;flex-wrap:wrap;align-items:flex-start;gap:12px;margin:6px 0 14px}"
    ".old{background:#fdd}.new{background:#dfd}.gap{color:#678;text-align:center}"
    "svg{border:1px solid #9ab;background:#fff}svg text{font:11px sans-serif}"
    "@media print{body{margin:0;font-size:9px}h1{font-size:15px}h2{font-size:12px;margin-top:10px}"
    "h2,h3,h4{break-after:avoid}table,.plot{break-inside:avoid}th,td{padding:1px 5px}"
    "svg{width:86mm;height:auto}.plot{gap:4px}}"
    "@page{size:A4;margin:12mm}";

std::string number(long long v) { return std::to_string(v); }

// The data folder's words for the program protocol.
std::string protocol_words(const std::string& p) {
  // A protocol value not listed here is shown as it is recorded.
  if (p == "block") return "блочный";
  if (p == "page") return "страничный";
  if (p == "none") return "нет программ";
  return p;
}

void page_start(HtmlWriter& w, const std::string& title, const char* extraStyle) {
  // The charset is UTF-8 because everything text() appends has already been converted by escaped.
  w.markup("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>");
  w.text(title);
  w.markup("</title>\n<style>");
  w.markup(kStyle);
  // A null extraStyle adds nothing after the shared style sheet.
  if (extraStyle) w.markup(extraStyle);
  w.markup("</style>\n</head>\n<body>\n");
}

void page_end(HtmlWriter& w) {
  w.markup("<p>");
  w.text("Отчёт составлен программой " + version_text());
  w.markup("</p>\n</body>\n</html>\n");
}

void row(HtmlWriter& w, const std::string& label, const std::string& value, const char* cls) {
  w.markup("<tr>").element("th", label);
  // A null cls gives a bare td with no class attribute.
  if (cls) w.open("td", {{"class", cls}});
  else w.open("td");
  w.text(value).markup("</td></tr>\n");
}

size_t line_count(const std::string& text) {
  // The count is the number of '\n' plus one for a last line with no ending: "a\nb" gives 2, "a\n"
  // gives 1 and "" gives 0.
  size_t n = size_t(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out = split_lines(text);
  // The CR of a CRLF line is dropped, so header and data lines compare and parse the same either
  // way.
  for (std::string& l : out)
    if (!l.empty() && l.back() == '\r') l.pop_back();
  return out;
}

// slot is zero-based, so slot 0 is shown as "001".
std::string slot_number(const UnitItem& i) { return format("%03d", i.slot + 1); }

std::string kind_word(const UnitItem& i) { return i.kind == ItemKind::Program ? "программа" : "подпрограмма"; }

// --- header -----------------------------------------------------------------

bool load(const std::string& path, Folder& f, std::string& error) {
  // The path is stored before any check because the facts table shows it as the source. A missing
  // folder, a folder that is not a backup, or any damaged item makes load return false, with the
  // path at the front of the error.
  f.path = path;
  if (!fsys::dir_exists(path.c_str())) {
    error = "нет папки " + path;
    return false;
  }
  if (!ReadBackupFolder(path, f.b, error)) {
    error = path + ": не резервная копия (" + error + ")";
    return false;
  }
  if (!f.b.damaged.empty()) {
    error = path + ": резервная копия повреждена: " + damage_text(f.b.damaged);
    return false;
  }
  return true;
}

void facts_table(HtmlWriter& w, const Folder& f, const PageLabels& labels) {
  const auto& facts = f.b.manifest.facts;
  // A missing fact gives an empty string, so its fixed row still appears with a blank value.
  const auto fact = [&](const char* k) {
    auto it = facts.find(k);
    return it == facts.end() ? std::string() : it->second;
  };
  w.markup("<table class=\"facts\">\n");
  if (!labels.unit.empty()) row(w, "Блок", labels.unit);
  row(w, "Модель КОР", fact("model"));
  row(w, "Версия", fact("version"));
  row(w, "Протокол программ", protocol_words(fact("protocol")));
  if (!fact("adapter").empty()) row(w, "Адаптер", fact("adapter"));
  row(w, "Порт", fact("port") + (fact("speed").empty() ? "" : ", " + fact("speed") + " бит/с"));
  row(w, "Дата копии", fact("date"));
  row(w, "Копию сделал", "KorSync " + fact("korsync"));
  // Facts outside this list are shown after the fixed rows, labelled with their own key, so every
  // recorded fact appears in the table.
  static const char* const kShown[] = {"model", "version", "protocol", "adapter", "port", "speed", "date", "korsync"};
  for (const auto& fv : facts) {
    const std::string& k = fv.first;
    if (std::find_if(std::begin(kShown), std::end(kShown), [&k](const char* s) { return k == s; }) == std::end(kShown))
      row(w, k, fv.second);
  }
  std::string unread;
  for (const std::string& u : f.b.unread) unread += (unread.empty() ? "" : "; ") + u;
  if (f.b.manifest.complete) row(w, "Полнота", "полная: прочитан каждый элемент", "ok");
  else row(w, "Полнота", "неполная" + (unread.empty() ? std::string() : ": " + unread), "bad");
  size_t files = 0;
  // Only held items are counted, of every kind. The checksum row is written unconditionally, and
  // it is reached only after load has refused any folder with damaged items.
  for (const UnitItem& i : f.b.items) files += i.state == ItemState::Held;
  row(w, "Контрольные суммы", "SHA256SUMS сходятся (файлов: " + std::to_string(files) + ")", "ok");
  w.markup("<tr>").element("th", "Источник").markup("<td>");
  // Without a source label, the folder path is written through path(), which converts with
  // text_to_utf8 instead of from code page 1251.
  if (labels.source.empty()) w.path(f.path);
  else w.text(labels.source);
  w.markup("</td></tr>\n</table>\n");
}

// --- programs ---------------------------------------------------------------

void programs_table(HtmlWriter& w, const Folder& f) {
  w.element("h2", "Программы и подпрограммы");
  int n = 0;
  // With no held slot item, a single sentence replaces the table, so no table is written with a
  // header and no rows.
  for (const UnitItem& i : f.b.items) n += is_slot(i) && i.state == ItemState::Held;
  if (n == 0) {
    w.element("p", "Нет ни одной программы.");
    return;
  }
  w.markup("<table class=\"programs\">\n<tr>");
  for (const char* h : {"Вид", "Номер", "Заголовок", "Строк", "Байт", "SHA-256"}) w.element("th", h);
  w.markup("</tr>\n");
  for (const UnitItem& i : f.b.items) {
    if (!is_slot(i) || i.state != ItemState::Held) continue;
    w.markup("<tr>").element("td", kind_word(i)).element("td", slot_number(i), {{"class", "n"}});
    w.element("td", ProposedTitleOf(i.bytes, ""));
    w.element("td", number((long long)line_count(i.bytes)), {{"class", "n"}});
    w.element("td", number((long long)i.bytes.size()), {{"class", "n"}});
    // Only the first 12 hex digits of the digest are shown.
    w.element("td", sha256_hex(i.bytes.data(), i.bytes.size()).substr(0, 12), {{"class", "mono"}});
    w.markup("</tr>\n");
  }
  w.markup("</table>\n");
}

// --- parameters -------------------------------------------------------------

const UnitItem* params_item(const Folder& f) {
  // The first held parameters item is used; later ones are ignored.
  for (const UnitItem& i : f.b.items)
    if (i.kind == ItemKind::Parameters && i.state == ItemState::Held) return &i;
  return nullptr;
}

// The set as the dialog would load it; false for a memory it would refuse.
bool parameter_set_of(const std::string& bytes, ParameterSet& out) {
  // Input shorter than a full set is refused. Each of the first kChannels + kDisplayRows bytes
  // must be at most kNoAxis before decode_parameter_set reads the bytes.
  if (bytes.size() < kParameterSetSize) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  for (int i = 0; i < kChannels + kDisplayRows; ++i)
    if (b[i] > kNoAxis) return false;
  out = decode_parameter_set(b);
  return true;
}

int tree_depth(const TreeItem& it) {
  const auto& items = parameter_tree_items();
  int depth = 0;
  // Parent links are followed until a negative parent. A root item has depth 0, and a child of a
  // root has depth 1.
  for (int p = it.parent; p >= 0; p = items[size_t(p)].parent) ++depth;
  return depth;
}

// Every group of the dialog's tree, in its order (the display group before
// its extras, as the dialog shows them).
std::vector<ParameterView> all_groups(ParameterSet s) {
  std::vector<ParameterView> out;
  // Only tree items that have a group produce a view, in tree order; parameters_section depends on
  // this order when it steps through views with k.
  for (const TreeItem& it : parameter_tree_items())
    if (it.group) out.push_back(parameter_group_view(s, it.group));
  return out;
}

void group_table(HtmlWriter& w, const ParameterView& v) {
  w.markup("<table class=\"params\">\n").element("caption", v.caption);
  for (int r = 0; r < kParamRows; ++r) {
    // A row is skipped only when both its label and its value are empty.
    if (v.label[r].empty() && v.value[r].empty()) continue;
    w.markup("<tr>").element("th", v.label[r]).element("td", v.value[r]).markup("</tr>\n");
  }
  w.markup("</table>\n");
}

void parameters_section(HtmlWriter& w, const Folder& f) {
  w.element("h2", "Параметры");
  const UnitItem* p = params_item(f);
  ParameterSet s;
  if (!p) {
    w.element("p", "Память параметров не прочитана.");
    return;
  }
  if (!parameter_set_of(p->bytes, s)) {
    w.element("p", "Память параметров не читается как набор параметров (неверный файл).", {{"class", "bad"}});
    return;
  }
  const std::vector<ParameterView> views = all_groups(s);
  size_t k = 0;
  bool inGroups = false;
  // Tree items with no group are headings: h3 at the top level, h4 deeper down. Each heading
  // closes the previous div and opens a new one, so the tables under it wrap side by side. Groups
  // that come before any heading get a div of their own. k advances only on group items, so it
  // stays in step with all_groups.
  for (const TreeItem& it : parameter_tree_items()) {
    if (!it.group) {
      if (inGroups) w.markup("</div>\n");
      w.element(tree_depth(it) == 0 ? "h3" : "h4", it.text);
      w.markup("<div class=\"groups\">\n");
      inGroups = true;
      continue;
    }
    if (!inGroups) {
      w.markup("<div class=\"groups\">\n");
      inGroups = true;
    }
    group_table(w, views[k++]);
  }
  if (inGroups) w.markup("</div>\n");
}

// --- correction tables --------------------------------------------------------

// 1, 2 or 5 times a power of ten, near a fifth of the span, never below 1:
// the values are whole counts.
double tick_step(double span) {
  // Worked examples: a span of 37 gives raw 7.4 and p 1; 1, 2 and 5 are all too small, so the step
  // is 10. A span of 230 gives raw 46 and p 10, so the step is 50. A span of 3 gives raw 0.6,
  // which is at most 1, so the step is 1.
  const double raw = span / 5;
  if (raw <= 1) return 1;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * p) return m * p;
  return 10 * p;
}

const char* direction(const CorrectionTable& t) { return t.plus ? "+" : "-"; }

void correction_figure(HtmlWriter& w, const CorrectionTable& t, const char* heading) {
  w.markup("<div class=\"plot\">\n");
  // The SVG goes in as markup because correction_svg built it with its own HtmlWriter, so its text
  // is already escaped.
  w.markup(correction_svg(t).c_str());
  w.markup("<table>\n");
  if (heading) w.element("caption", heading);
  row(w, "Направление", direction(t));
  row(w, "Коэффициент деления", number(t.coefficient));
  row(w, "Точек", number(t.points));
  if (!t.rows.empty()) {
    // The range covers every parsed row's delta, starting from the first row's delta.
    int64_t lo = t.rows[0].delta, hi = lo;
    for (const auto& r : t.rows) lo = std::min(lo, r.delta), hi = std::max(hi, r.delta);
    row(w, "Коррекция от", number((long long)lo) + " до " + number((long long)hi) + " дискрет");
  }
  // This row appears only when the count in the file's header differs from the number of data rows
  // parsed.
  if (size_t(t.points) != t.rows.size())
    row(w, "В файле точек", number((long long)t.rows.size()), "bad");
  w.markup("</table>\n</div>\n");
}

const UnitItem* correction_item(const Folder& f, int selection) {
  for (const UnitItem& i : f.b.items)
    if (i.kind == ItemKind::Correction && i.slot == selection) return &i;
  return nullptr;
}

void corrections_section(HtmlWriter& w, const Folder& f) {
  w.element("h2", "Таблицы коррекции");
  // Both directions side by side where the sheet is wide enough.
  w.markup("<div class=\"groups\">\n");
  // Selection 0 is the + table and selection 1 is the - table. A missing item and any state other
  // than Empty both read as "not read"; Empty reads as "no table in the unit".
  for (int sel = 0; sel < 2; ++sel) {
    const UnitItem* i = correction_item(f, sel);
    w.markup("<div>\n").element("h3", sel == 0 ? "Коррекция +" : "Коррекция -");
    CorrectionTable t;
    if (!i || i->state != ItemState::Held)
      w.element("p", i && i->state == ItemState::Empty ? "Таблицы нет в блоке." : "Таблица не прочитана.");
    else if (!parse_correction(i->bytes, t))
      w.element("p", "Файл таблицы не читается.", {{"class", "bad"}});
    else
      correction_figure(w, t, nullptr);
    w.markup("</div>\n");
  }
  w.markup("</div>\n");
}

}  // namespace detail

using namespace detail;

// --- public -------------------------------------------------------------------

bool parse_correction(const std::string& text, CorrectionTable& out) {
  // The output is reset first, so after a failed parse it is left at its default values.
  out = CorrectionTable{};
  // Anything after the first NUL byte is ignored.
  std::string body = text.substr(0, text.find('\0'));
  const std::vector<std::string> lines = lines_of(body);
  // Two header lines and a third, skipped line must be present before any data line.
  if (lines.size() < 3) return false;
  const auto after_colon = [](const std::string& l, long& v) {
    const size_t c = l.find(':');
    if (c == std::string::npos) return false;
    char* end = nullptr;
    v = std::strtol(l.c_str() + c + 1, &end, 10);
    // The number follows the first ':' (strtol skips leading spaces) and must be directly followed
    // by '|'. For example, "x: 12|" gives 12, while "x: 12 |" fails.
    return end != l.c_str() + c + 1 && *end == '|';
  };
  long k = 0, n = 0;
  if (!after_colon(lines[0], k) || !after_colon(lines[1], n)) return false;
  // The direction comes from " +:" or " -:" in the second line; if neither appears, the whole
  // parse fails.
  if (lines[1].find(" +:") != std::string::npos) out.plus = true;
  else if (lines[1].find(" -:") != std::string::npos) out.plus = false;
  else return false;
  out.coefficient = int(k);
  out.points = int(n);
  // Each data line needs four integers, each ended by '|'; the first may have a '.' before its
  // '|'. The first number is dropped and the other three are stored in order. Blank lines are
  // skipped, and any other bad line fails the whole parse.
  for (size_t l = 3; l < lines.size(); ++l) {
    if (lines[l].empty()) continue;
    long long f[4];
    const char* p = lines[l].c_str();
    for (int j = 0; j < 4; ++j) {
      char* end = nullptr;
      f[j] = std::strtoll(p, &end, 10);
      if (end == p) return false;
      if (j == 0 && *end == '.') ++end;
      if (*end != '|') return false;
      p = end + 1;
    }
    out.rows.push_back({f[1], f[2], f[3]});
  }
  return true;
}

namespace {

// The lines of an axis from lo to hi a step apart: counted in integers, so a
// step too small for the values' doubles still ends.
int tick_count(double lo, double hi, double step) {
  // The quotient is rounded. For example, lo 0, hi 50 and step 10 give 5, so the callers' loops
  // draw 6 lines. A negative count or one above 1000 gives 0, so only the first line is drawn.
  const double n = std::floor((hi - lo) / step + 0.5);
  return n >= 0 && n <= 1000 ? int(n) : 0;
}

// A position's label: the first point's own value plus the offset from it.
std::string position_text(int64_t origin, double offset) {
  long long v = 0;
  // The exact integer sum is used when the offset fits and the addition cannot overflow; otherwise
  // a double approximation is printed.
  if (std::fabs(offset) < 4e18 && !__builtin_add_overflow((long long)origin, std::llround(offset), &v))
    return std::to_string(v);
  return format("%.0f", double(origin) + offset);
}

}  // namespace

std::string correction_svg(const CorrectionTable& t) {
  // W and H are the canvas size; L, R, T and B are the margins that hold the axis labels.
  constexpr double W = 640, H = 320, L = 78, R = 16, T = 14, B = 52;
  // Positions from the first point's: near 2^53 and beyond, a double no longer
  // tells neighbouring counts apart, their differences it does.
  const int64_t origin = t.rows.empty() ? 0 : t.rows[0].working;
  // The subtraction is done in long double before narrowing, so large positions keep their exact
  // difference.
  const auto rel = [origin](int64_t v) { return double((long double)v - (long double)origin); };
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  if (!t.rows.empty()) {
    // x starts at 0 because the first point is the origin, so its rel value is 0.
    x0 = x1 = 0;
    y0 = y1 = double(t.rows[0].delta);
    for (const auto& r : t.rows) {
      x0 = std::min(x0, rel(r.working)), x1 = std::max(x1, rel(r.working));
      y0 = std::min(y0, double(r.delta)), y1 = std::max(y1, double(r.delta));
    }
  }
  // Zero is always in sight: a correction is read against it.
  y0 = std::min(y0, 0.0), y1 = std::max(y1, 0.0);
  // A span under 1 is widened by 1 on each side, so px and py never divide by zero. For example, a
  // single point at delta 0 gives x from -1 to 1 and y from -1 to 1.
  if (x1 - x0 < 1) x0 -= 1, x1 += 1;
  if (y1 - y0 < 1) y0 -= 1, y1 += 1;
  const double xs = tick_step(x1 - x0), ys = tick_step(y1 - y0);
  // The bounds are snapped outward to multiples of the step, so grid lines fall on round values.
  // For example, y from 0 to 37 with a step of 10 becomes 0 to 40, with ny 4.
  x0 = std::floor(x0 / xs) * xs, x1 = std::ceil(x1 / xs) * xs;
  y0 = std::floor(y0 / ys) * ys, y1 = std::ceil(y1 / ys) * ys;
  const int nx = tick_count(x0, x1, xs), ny = tick_count(y0, y1, ys);
  const auto px = [&](double x) { return L + (x - x0) / (x1 - x0) * (W - L - R); };
  // py is flipped because SVG y grows downward: y0 maps to the bottom margin and y1 maps to the
  // top.
  const auto py = [&](double y) { return H - B - (y - y0) / (y1 - y0) * (H - T - B); };

  HtmlWriter w;
  w.open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                 {"width", format("%.0f", W)},
                 {"height", format("%.0f", H)},
                 {"viewBox", format("0 0 %.0f %.0f", W, H)},
                 {"role", "img"},
                 {"aria-label", std::string("Коррекция ") + direction(t)}});
  w.markup("\n<g stroke=\"#dde5ec\" stroke-width=\"1\">");
  for (int i = 0; i <= nx; ++i) {
    const double x = x0 + i * xs;
    w.empty("line", {{"x1", format("%.1f", px(x))}, {"y1", format("%.1f", py(y0))},
                     {"x2", format("%.1f", px(x))}, {"y2", format("%.1f", py(y1))}});
  }
  for (int i = 0; i <= ny; ++i) {
    const double y = y0 + i * ys;
    w.empty("line", {{"x1", format("%.1f", px(x0))}, {"y1", format("%.1f", py(y))},
                     {"x2", format("%.1f", px(x1))}, {"y2", format("%.1f", py(y))}});
  }
  w.markup("</g>\n<g stroke=\"#333\" stroke-width=\"1\">");
  // The zero line is always inside the plot, because zero was forced into the y range before
  // snapping.
  w.empty("line", {{"x1", format("%.1f", px(x0))}, {"y1", format("%.1f", py(0))},
                   {"x2", format("%.1f", px(x1))}, {"y2", format("%.1f", py(0))}});
  w.empty("rect", {{"x", format("%.1f", L)}, {"y", format("%.1f", T)}, {"width", format("%.1f", W - L - R)},
                   {"height", format("%.1f", H - T - B)}, {"fill", "none"}});
  w.markup("</g>\n<g fill=\"#333\" text-anchor=\"middle\">");
  for (int i = 0; i <= nx; ++i) {
    const double x = x0 + i * xs;
    // x labels are written through position_text, so they show absolute positions rather than
    // offsets from the origin.
    w.open("text", {{"x", format("%.1f", px(x))}, {"y", format("%.1f", H - B + 14)}})
        .text(position_text(origin, x))
        .close("text");
  }
  w.open("text", {{"x", format("%.1f", L + (W - L - R) / 2)}, {"y", format("%.1f", H - 8)}})
      .text("положение на ходе (рабочее значение), дискреты")
      .close("text");
  w.markup("</g>\n<g fill=\"#333\" text-anchor=\"end\">");
  for (int i = 0; i <= ny; ++i) {
    const double y = y0 + i * ys;
    w.open("text", {{"x", format("%.1f", L - 4)}, {"y", format("%.1f", py(y) + 4)}})
        .text(format("%.0f", y))
        .close("text");
  }
  w.markup("</g>\n");
  w.open("text", {{"transform", format("translate(14 %.1f) rotate(-90)", T + (H - T - B) / 2)},
                  {"text-anchor", "middle"},
                  {"fill", "#333"}})
      .text("коррекция (рабочее - эталон), дискреты")
      .close("text");
  // A line needs at least two points. The pop_back drops the trailing space left by the last
  // format.
  if (t.rows.size() > 1) {
    std::string pts;
    pts.reserve(t.rows.size() * 14);
    for (const auto& r : t.rows)
      pts += format("%.1f,%.1f ", px(rel(r.working)), py(double(r.delta)));
    pts.pop_back();
    w.empty("polyline", {{"points", pts}, {"fill", "none"}, {"stroke", "#8ab"}, {"stroke-width", "1"}});
  }
  w.markup("\n<g class=\"points\" fill=\"#14507a\">");
  for (const auto& r : t.rows)
    w.empty("circle", {{"cx", format("%.1f", px(rel(r.working)))},
                       {"cy", format("%.1f", py(double(r.delta)))},
                       {"r", t.rows.size() > 400 ? "1.2" : "2.5"}});
  w.markup("</g>\n</svg>\n");
  return w.page();
}

bool backup_page(const std::string& folder, const PageLabels& labels, std::string& html, std::string& error) {
  Folder f;
  if (!load(folder, f, error)) return false;
  HtmlWriter w;
  const auto model = f.b.manifest.facts.find("model");
  // Without a unit label, the title is "КОР" followed by the model fact, or by nothing when the
  // model fact is absent.
  const std::string who = labels.unit.empty()
                              ? "КОР " + (model == f.b.manifest.facts.end() ? std::string() : model->second)
                              : labels.unit;
  page_start(w, "Резервная копия: " + who);
  w.element("h1", "Резервная копия: " + who);
  facts_table(w, f, labels);
  programs_table(w, f);
  parameters_section(w, f);
  corrections_section(w, f);
  page_end(w);
  html = w.page();
  return true;
}

std::string default_page_path(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && (f.back() == '/' || f.back() == fsys::kSep)) f.pop_back();
  return f + ".html";
}

bool save_page(const std::string& path, const std::string& html) {
  // The result is replace_file's own success flag; no other check is made.
  return fsys::replace_file(path.c_str(), reinterpret_cast<const uint8_t*>(html.data()), html.size());
}

}  // namespace kor::report
