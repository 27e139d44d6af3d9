// The changes page: only what differs between two backups of one unit.
#include <algorithm>

#include "report/html_writer.h"
#include "report/report.h"
#include "report/report_parts.h"
#include "transfer/download_title.h"
#include "unit/unit_check.h"

namespace kor::report {

using namespace detail;

namespace {

// Above this much work the edit is taken as "all lines replaced": a program
// rewritten whole is shown as the two texts beside each other all the same.
constexpr size_t kDiffWorkLimit = size_t(1) << 22;

constexpr int kContext = 2;  // unchanged lines kept around a change

// Linear search by item_key that returns the first match, or nullptr when the folder has no such
// item. The pointer points into f.b.items and stays valid only while that Folder lives.
const UnitItem* item_by_key(const Folder& f, const std::string& key) {
  for (const UnitItem& i : f.b.items)
    if (item_key(i) == key) return &i;
  return nullptr;
}

// A missing item and an item in any state other than Held count alike. So "absent" and "present
// but not read" never show as a change between each other.
bool held(const UnitItem* i) { return i && i->state == ItemState::Held; }

// Removed and added runs paired row by row, so a changed line sits beside its new form.
struct SideRow {
  // a and b are line indices into the before and after texts, and -1 leaves that side's cells
  // empty. changed marks rows that came from a removed or added run.
  int a = -1, b = -1;
  bool changed = false;
};

// Each Same entry becomes one row. Each maximal run of non-Same entries is split into its removed
// and added indices, which are then paired by position, and the shorter list is padded with -1.
// Example: Removed 4, Removed 5, Added 4 gives the rows (4,4) and (5,-1), both marked changed.
std::vector<SideRow> side_rows(const std::vector<DiffLine>& d) {
  std::vector<SideRow> rows;
  for (size_t i = 0; i < d.size();) {
    if (d[i].kind == DiffLine::Same) {
      rows.push_back({d[i].a, d[i].b, false});
      ++i;
      continue;
    }
    std::vector<int> gone, come;
    for (; i < d.size() && d[i].kind != DiffLine::Same; ++i)
      (d[i].kind == DiffLine::Removed ? gone : come).push_back(d[i].kind == DiffLine::Removed ? d[i].a : d[i].b);
    // As many rows as the longer of the two lists, so no removed or added line is dropped.
    for (size_t k = 0; k < std::max(gone.size(), come.size()); ++k)
      rows.push_back({k < gone.size() ? gone[k] : -1, k < come.size() ? come[k] : -1, true});
  }
  return rows;
}

// Writes a number cell and a text cell. The number is 1-based (index 0 shows as 1). When at is
// negative, two empty cells keep the row at four columns, so both sides stay aligned.
void cell_pair(HtmlWriter& w, int at, const std::vector<std::string>& lines, const char* cls) {
  if (at < 0) {
    w.markup("<td class=\"n\"></td><td class=\"mono\"></td>");
    return;
  }
  w.element("td", number(at + 1), {{"class", "n"}});
  w.element("td", lines[size_t(at)], {{"class", std::string("mono") + (cls ? std::string(" ") + cls : "")}});
}

// Diffs the two texts line by line, pairs the runs into rows, and shows only the changed rows and
// their context. Each run of hidden rows collapses into one ellipsis row.
void side_by_side(HtmlWriter& w, const std::string& before, const std::string& after) {
  const std::vector<std::string> a = lines_of(before), b = lines_of(after);
  const std::vector<SideRow> rows = side_rows(line_diff(a, b));
  std::vector<bool> shown(rows.size(), false);
  // Marks a window of kContext rows on each side of every changed row. The i >= kContext test
  // keeps the unsigned start from wrapping below zero, and the end is clamped to the row count.
  // Example: with 10 rows and a change at row 1, rows 0 to 3 are shown.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].changed)
      for (size_t k = i >= kContext ? i - kContext : 0; k < std::min(rows.size(), i + kContext + 1); ++k)
        shown[k] = true;
  w.markup("<table class=\"diff\">\n<tr>");
  w.element("th", "№").element("th", "Было").element("th", "№").element("th", "Стало").markup("</tr>\n");
  // Set while rows are being skipped, so a skipped run writes its single ellipsis row only once
  // the next shown row arrives.
  bool gap = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!shown[i]) {
      gap = true;
      continue;
    }
    if (gap) w.markup("<tr><td class=\"gap\" colspan=\"4\">&#8230;</td></tr>\n");
    gap = false;
    w.markup("<tr>");
    cell_pair(w, rows[i].a, a, rows[i].changed ? "old" : nullptr);
    cell_pair(w, rows[i].b, b, rows[i].changed ? "new" : nullptr);
    w.markup("</tr>\n");
  }
  // Rows hidden after the last shown row still get their closing ellipsis.
  if (gap) w.markup("<tr><td class=\"gap\" colspan=\"4\">&#8230;</td></tr>\n");
  w.markup("</table>\n");
}

// Compares only the four listed manifest facts. A fact missing on one side reads as "", so missing
// and empty are not a change. The heading and table are written at the first difference, so equal
// facts leave no section at all.
void facts_changes(HtmlWriter& w, const Folder& a, const Folder& b) {
  // What changes on every run (date, port, speed, KorSync's version) is no change of the unit.
  static const char* const kUnitFacts[][2] = {
      {"model", "Модель КОР"}, {"version", "Версия"}, {"protocol", "Протокол программ"}, {"adapter", "Адаптер"}};
  bool any = false;
  for (const auto& f : kUnitFacts) {
    const auto x = a.b.manifest.facts.find(f[0]), y = b.b.manifest.facts.find(f[0]);
    const std::string vx = x == a.b.manifest.facts.end() ? "" : x->second;
    const std::string vy = y == b.b.manifest.facts.end() ? "" : y->second;
    if (vx == vy) continue;
    if (!any) {
      w.element("h2", "Блок");
      w.markup("<table>\n<tr>").element("th", "").element("th", "Было").element("th", "Стало").markup("</tr>\n");
      any = true;
    }
    w.open("tr", {{"data-change", f[1]}}).element("th", f[1]);
    w.element("td", vx, {{"class", "old"}}).element("td", vy, {{"class", "new"}}).markup("</tr>\n");
  }
  if (any) w.markup("</table>\n");
}

// Handles four cases in order: neither copy read, only one read, identical bytes, and differing
// bytes. Differing bytes are worded first as dialog rows; when that yields nothing, the byte-level
// differences are used instead.
void parameter_changes(HtmlWriter& w, const Folder& a, const Folder& b) {
  w.element("h2", "Параметры");
  const UnitItem *pa = params_item(a), *pb = params_item(b);
  if (!pa || !pb) {
    if (pa || pb) w.open("p", {{"data-change", "Параметры"}}).text(pa ? "Память параметров есть только в прежней копии." : "Память параметров есть только в новой копии.").close("p");
    else w.element("p", "Память параметров не прочитана ни в одной копии.");
    return;
  }
  if (pa->bytes == pb->bytes) {
    w.element("p", "Параметры не изменились.");
    return;
  }
  ParameterSet sa, sb;
  struct Change {
    std::string where, old, now;
  };
  std::vector<Change> changes;
  // Both images must decode. Otherwise changes stays empty and the byte-level listing below takes
  // over. Groups are compared by position, up to the shorter list, across kParamRows rows each.
  if (parameter_set_of(pa->bytes, sa) && parameter_set_of(pb->bytes, sb)) {
    const std::vector<ParameterView> va = all_groups(sa), vb = all_groups(sb);
    for (size_t g = 0; g < va.size() && g < vb.size(); ++g)
      for (int r = 0; r < kParamRows; ++r) {
        const ParameterView &x = va[g], &y = vb[g];
        if (x.label[r] == y.label[r] && x.value[r] == y.value[r]) continue;
        // When a row's label itself changed, each value is prefixed with its own label. The row is
        // named by the new label unless that label is empty. Example: caption "Оси", old "A"/"1",
        // new "B"/"2" gives "Оси: B" with "A 1" and "B 2".
        const bool relabelled = x.label[r] != y.label[r];
        const std::string label = y.label[r].empty() ? x.label[r] : y.label[r];
        changes.push_back({y.caption + ": " + label, (relabelled ? x.label[r] + " " : "") + x.value[r],
                           (relabelled ? y.label[r] + " " : "") + y.value[r]});
      }
  }
  // Bytes no row of the dialog shows: by name and value as compare words them.
  if (changes.empty())
    for (const std::string& d : memory_differences(pa->bytes, pb->bytes)) {
      // Splits at the last " -> " and at the last ": " before it. Example: "X: 5 -> 7" gives the
      // name "X", the old value "5" and the new value "7". A line without both markers goes whole
      // into the name column with empty values.
      const size_t arrow = d.rfind(" -> "), colon = d.rfind(": ", arrow);
      if (arrow == std::string::npos || colon == std::string::npos) changes.push_back({d, "", ""});
      else changes.push_back({d.substr(0, colon), d.substr(colon + 2, arrow - colon - 2), d.substr(arrow + 4)});
    }
  w.markup("<table class=\"params\">\n<tr>");
  w.element("th", "Параметр").element("th", "Было").element("th", "Стало").markup("</tr>\n");
  for (const Change& c : changes) {
    w.open("tr", {{"data-change", c.where}}).element("th", c.where);
    w.element("td", c.old, {{"class", "old"}}).element("td", c.now, {{"class", "new"}}).markup("</tr>\n");
  }
  w.markup("</table>\n");
}

void program_changes(HtmlWriter& w, const Folder& a, const Folder& b) {
  w.element("h2", "Программы и подпрограммы");
  // Every slot either side has, in the unit's order.
  std::vector<std::string> keys;
  // Collects the slot keys from the before folder first, then the new ones from the after folder,
  // deduplicated. So the order is first-seen order.
  for (const Folder* f : {&a, &b})
    for (const UnitItem& i : f->b.items)
      if (is_slot(i) && std::find(keys.begin(), keys.end(), item_key(i)) == keys.end()) keys.push_back(item_key(i));
  int shown = 0;
  for (const std::string& key : keys) {
    const UnitItem *x = item_by_key(a, key), *y = item_by_key(b, key);
    // Skips a slot that is unheld on both sides, or held on both sides with equal bytes. Since a
    // slot reaching this point has at least one side held, the line below never dereferences null.
    if (held(x) == held(y) && (!held(x) || x->bytes == y->bytes)) continue;
    const UnitItem& i = y ? *y : *x;
    const std::string name = kind_word(i) + " " + slot_number(i);
    // "(новая)" when only the after copy holds the slot, "(стёрта)" when only the before copy
    // does.
    const char* what = !held(x) ? " (новая)" : !held(y) ? " (стёрта)" : "";
    const std::string title = ProposedTitleOf(held(y) ? y->bytes : x->bytes, "");
    w.open("section", {{"data-change", name}}).element("h3", name + what + (title.empty() ? "" : ": " + title));
    // A side that does not hold the slot is diffed as empty text, so every line shows as added or
    // removed.
    side_by_side(w, held(x) ? x->bytes : "", held(y) ? y->bytes : "");
    w.markup("</section>\n");
    ++shown;
  }
  if (!shown) w.element("p", "Программы не изменились.");
}

// Uses the same skip rule as the programs, for the two table keys. The section heading is written
// at the first change. Each side then shows "no table", "unreadable" or the plot.
void correction_changes(HtmlWriter& w, const Folder& a, const Folder& b) {
  bool any = false;
  for (const char* key : {"correction+", "correction-"}) {
    const UnitItem *x = item_by_key(a, key), *y = item_by_key(b, key);
    if (held(x) == held(y) && (!held(x) || x->bytes == y->bytes)) continue;
    if (!any) w.element("h2", "Таблицы коррекции");
    any = true;
    // "correction" is ten characters long, so index 10 is the sign character.
    const std::string name = std::string("Коррекция ") + (key[10] == '+' ? "+" : "-");
    w.open("section", {{"data-change", name}}).element("h3", name);
    for (const UnitItem* i : {x, y}) {
      // The side label comes from pointer identity. x and y can be equal only when both are null,
      // and that case is skipped above.
      const char* side = i == x ? "Было" : "Стало";
      CorrectionTable t;
      if (!held(i)) w.element("p", std::string(side) + ": таблицы нет.");
      else if (!parse_correction(i->bytes, t)) w.element("p", std::string(side) + ": файл таблицы не читается.");
      else correction_figure(w, t, side);
    }
    w.markup("</section>\n");
  }
  if (!any) {
    w.element("h2", "Таблицы коррекции");
    w.element("p", "Таблицы коррекции не изменились.");
  }
}

}  // namespace

// Strips the common prefix and suffix, then runs the greedy shortest-edit search over the middle,
// keeping each round's furthest-reach vector for backtracking. Indices in the result are absolute
// in a and b. Example: {p,q,r} against {p,r} gives pre 1, suf 1, and a middle of one removed line.
std::vector<DiffLine> line_diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const int n = int(a.size()), m = int(b.size());
  int pre = 0, suf = 0;
  while (pre < n && pre < m && a[size_t(pre)] == b[size_t(pre)]) ++pre;
  while (suf < n - pre && suf < m - pre && a[size_t(n - 1 - suf)] == b[size_t(m - 1 - suf)]) ++suf;
  const int N = n - pre - suf, M = m - pre - suf;
  std::vector<DiffLine> mid;  // the middle's edit, backwards
  // Diagonals run from -(N+M) to N+M, and neighbours k±1 are read as well. With this offset, every
  // index stays within 0..2N+2M+2 of the vector.
  const int offset = N + M + 1;
  std::vector<std::vector<int>> trace;
  // An empty middle needs no search. The trace stays empty and the backtrack loop does nothing.
  bool found = N == 0 && M == 0;
  if (!found) {
    std::vector<int> v(size_t(2 * offset + 1), 0);
    for (int d = 0; d <= N + M && !found; ++d) {
      // Stops before the stored vectors would exceed kDiffWorkLimit ints. Example: two 1000-line
      // middles make the vector 4003 long, which allows roughly a thousand rounds. If the limit is
      // hit, found stays false and the fallback below is used.
      if ((trace.size() + 1) * v.size() > kDiffWorkLimit) break;
      // Stores the vector as it stood before this round, which is exactly what the backtrack reads
      // to find round d's predecessor.
      trace.push_back(v);
      for (int k = -d; k <= d; k += 2) {
        // Steps down from diagonal k+1 (an added line, x unchanged) or right from k-1 (a removed
        // line, x+1), preferring whichever neighbour reached further.
        int x = (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                    ? v[size_t(offset + k + 1)]
                    : v[size_t(offset + k - 1)] + 1;
        int y = x - k;
        while (x < N && y < M && a[size_t(pre + x)] == b[size_t(pre + y)]) ++x, ++y;
        v[size_t(offset + k)] = x;
        if (x >= N && y >= M) {
          found = true;
          break;
        }
      }
    }
  }
  if (found) {
    // Walks back from the end through rounds d down to 1. It recomputes the predecessor diagonal
    // with the same rule, emits the matched run as Same, then emits one Added or Removed step. The
    // final loop emits the leading matched run of round 0.
    int x = N, y = M;
    for (int d = int(trace.size()) - 1; d > 0; --d) {
      const std::vector<int>& v = trace[size_t(d)];
      const int k = x - y;
      const int pk = (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)])) ? k + 1 : k - 1;
      const int px = v[size_t(offset + pk)], py = px - pk;
      while (x > px && y > py) --x, --y, mid.push_back({DiffLine::Same, pre + x, pre + y});
      if (x == px) mid.push_back({DiffLine::Added, -1, pre + --y});
      else mid.push_back({DiffLine::Removed, pre + --x, -1});
    }
    while (x > 0 && y > 0) --x, --y, mid.push_back({DiffLine::Same, pre + x, pre + y});
  } else {
    // Pushed backwards, so after the reversal below the whole middle reads as all removed lines,
    // then all added lines.
    for (int y = M - 1; y >= 0; --y) mid.push_back({DiffLine::Added, -1, pre + y});
    for (int x = N - 1; x >= 0; --x) mid.push_back({DiffLine::Removed, pre + x, -1});
  }
  std::vector<DiffLine> out;
  for (int i = 0; i < pre; ++i) out.push_back({DiffLine::Same, i, i});
  out.insert(out.end(), mid.rbegin(), mid.rend());
  for (int i = 0; i < suf; ++i) out.push_back({DiffLine::Same, n - suf + i, m - suf + i});
  return out;
}

// Loads both folders. The first failure's reason goes to error and html is left unchanged. The
// title names the unit by the after label, or "КОР" when that label is empty.
bool changes_page(const std::string& before, const std::string& after, const PageLabels& beforeLabels,
                  const PageLabels& afterLabels, std::string& html, std::string& error) {
  Folder a, b;
  if (!load(before, a, error) || !load(after, b, error)) return false;
  HtmlWriter w;
  const std::string who = afterLabels.unit.empty() ? std::string("КОР") : afterLabels.unit;
  page_start(w, "Изменения: " + who);
  w.element("h1", "Изменения: " + who);
  w.markup("<div class=\"groups\">\n<div>\n").element("h3", "Было");
  facts_table(w, a, beforeLabels);
  w.markup("</div>\n<div>\n").element("h3", "Стало");
  facts_table(w, b, afterLabels);
  w.markup("</div>\n</div>\n");
  // Sections appear in this order: unit facts, parameters, programs, correction tables.
  facts_changes(w, a, b);
  parameter_changes(w, a, b);
  program_changes(w, a, b);
  correction_changes(w, a, b);
  page_end(w);
  html = w.page();
  return true;
}

}  // namespace kor::report
