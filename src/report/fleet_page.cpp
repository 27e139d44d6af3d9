/*
 * Builds the fleet's HTML report from a list of units, the status file of backup runs and the
 * history's per-unit changes. fleet_rows gives each unit a row with a verdict, its newest change
 * and the days of its recent changes. fleet_index_page turns those rows into one page with a
 * table, which its embedded script sorts and filters. make_fleet_report reads the status file and
 * the history and writes each unit's backup and changes pages under out/units, reusing any already
 * there. It then writes index.html and only afterwards deletes pages of ours that the new index no
 * longer links to.
 */
#include "report/fleet_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include "app/file_system.h"
#include "fleet/fleet_run.h"
#include "fleet/history.h"
#include "report/html_writer.h"
#include "report/report.h"
#include "report/report_parts.h"

namespace kor::report {

namespace {

using fsys::join;

// The timeline's window in days. The SVG's 92-unit width is this plus room at both ends, and the
// column title "Изменения за 90 дней" repeats the number as text.
constexpr int kTimelineDays = 90;

// Seconds since the epoch, as local "YYYY-MM-DD HH:MM". Gives an empty string when localtime
// fails.
std::string local_text(long long t) {
  const std::time_t tt = std::time_t(t);
  const std::tm* tm = std::localtime(&tt);
  if (!tm) return "";
  char s[32];
  std::strftime(s, sizeof s, "%Y-%m-%d %H:%M", tm);
  return s;
}

// "unit a: program 005 changed" -> "program 005 changed": the row names the unit.
std::string short_subject(const std::string& name, const std::string& subject) {
  // rfind with position 0 only matches at the start, so this is a starts-with test; a subject
  // without the prefix is returned unchanged.
  const std::string prefix = "unit " + name + ": ";
  return subject.rfind(prefix, 0) == 0 ? subject.substr(prefix.size()) : subject;
}

// Under 48 hours the age is shown in hours, otherwise in whole days rounded down: 47 gives "47 ч
// назад", 50 gives "2 сут назад".
std::string age_text(long long hours) {
  if (hours < 48) return std::to_string(hours) + " ч назад";
  return std::to_string(hours / 24) + " сут назад";
}

// Sortable, filterable, nothing fetched: it works from a file or a share.
const char kScript[] =
    "(function(){"
    "var t=document.getElementById('fleet'),b=t.tBodies[0],hs=t.tHead.rows[0].cells;"
    "var f=document.getElementById('filter'),v=document.getElementById('verdict');"
    "function show(){var q=f.value.toLowerCase(),k=v.value,n=0;"
    "Array.prototype.forEach.call(b.rows,function(r){"
    "var s=r.textContent.toLowerCase().indexOf(q)>=0&&(!k||r.getAttribute('data-verdict')==k);"
    "r.hidden=!s;n+=s?1:0;});"
    "document.getElementById('shown').textContent=n;}"
    "f.oninput=show;v.onchange=show;"
    "Array.prototype.forEach.call(hs,function(h,i){if(!h.hasAttribute('data-sort'))return;"
    "h.onclick=function(){var num=h.getAttribute('data-sort')=='n';"
    "var dir=h.getAttribute('aria-sort')=='ascending'?-1:1;"
    "Array.prototype.forEach.call(hs,function(o){o.removeAttribute('aria-sort');});"
    "h.setAttribute('aria-sort',dir>0?'ascending':'descending');"
    "function key(r){var c=r.cells[i],a=c.getAttribute('data-k');return a===null?c.textContent:a;}"
    "var rs=Array.prototype.slice.call(b.rows);"
    "rs.sort(function(x,y){var a=key(x),c=key(y);"
    "return dir*(num?(+a)-(+c):a.localeCompare(c,'ru'));});"
    "rs.forEach(function(r){b.appendChild(r);});};});"
    "})();";

// The row classes are verdict_key's strings, so renaming a key needs these selectors changed too;
// the "v" class marks the verdict cell.
const char kStyle[] =
    "table.fleet{width:100%}.d{white-space:nowrap}table.fleet th[data-sort]{cursor:pointer}"
    "th[aria-sort=ascending]::after{content:' \\25B2'}th[aria-sort=descending]::after{content:' \\25BC'}"
    "tr.failed td.v{background:#fdd}tr.never td.v,tr.stale td.v{background:#ffe8c0}"
    "tr.changed td.v{background:#e0ecff}tr.up-to-date td.v{color:#064}"
    ".age{color:#567}.links a{margin-right:6px}"
    "svg.tl{width:92px;height:14px;border:none;background:#f4f7f9}"
    ".tools{margin:6px 0}.tools input,.tools select{margin-right:12px}"
    "@media print{.tools{display:none}svg.tl{width:92px;height:14px}th[aria-sort]::after{content:''}}";

// A change d days old is drawn at x = 90 - d. Today (d 0) gives x 90, with its 2-wide bar ending
// at 92; day 89 gives x 1. Several changes on one day draw one bar, but the title counts every
// change.
void timeline(HtmlWriter& w, const std::vector<int>& days) {
  w.open("svg", {{"class", "tl"}, {"viewBox", "0 0 92 14"}, {"role", "img"}});
  w.element("title", std::to_string(days.size()) + " изм. за " + std::to_string(kTimelineDays) + " дней");
  w.empty("line", {{"x1", "1"}, {"y1", "13"}, {"x2", "91"}, {"y2", "13"}, {"stroke", "#9ab"}});
  std::set<int> drawn;
  for (int d : days)
    if (drawn.insert(d).second)
      w.empty("rect", {{"x", std::to_string(kTimelineDays - d)}, {"y", "2"}, {"width", "2"}, {"height", "11"},
                       {"fill", "#c33"}});
  w.close("svg");
}

}  // namespace

// These strings serve as the row class, the data-verdict attribute and the filter's option values,
// which the script compares with each other. A value outside the switch gives "".
const char* verdict_key(Verdict v) {
  switch (v) {
    case Verdict::Failed: return "failed";
    case Verdict::Never: return "never";
    case Verdict::Stale: return "stale";
    case Verdict::Changed: return "changed";
    case Verdict::UpToDate: return "up-to-date";
  }
  return "";
}

// A unit missing from the status file gets a default UnitStatus. Each unit's change list is taken
// as newest first: front() is the last change, and the recent-days loop stops at the first change
// 90 days old or more.
std::vector<FleetRow> fleet_rows(const std::vector<fleet::FleetUnit>& units, const fleet::StatusFile& status,
                                 const fleet::UnitChanges& changes, long long now, int maxAgeHours) {
  std::vector<FleetRow> rows;
  for (const fleet::FleetUnit& u : units) {
    FleetRow r;
    r.name = u.name;
    r.note = u.note;
    r.reached = fleet::reached_by(u);
    const auto st = status.find(u.name);
    const fleet::UnitStatus s = st == status.end() ? fleet::UnitStatus{} : st->second;
    const auto ch = changes.find(u.name);
    const fleet::UnitChange* last = ch == changes.end() || ch->second.empty() ? nullptr : &ch->second.front();
    if (last) {
      r.unitVersion = last->unitVersion;
      r.lastChange = local_text(last->time);
      r.lastChangeSubject = short_subject(u.name, last->subject);
      r.lastChangeCommit = last->commit;
      for (const fleet::UnitChange& c : ch->second) {
        const long long ago = now - c.time;
        if (ago >= (long long)kTimelineDays * 86400) break;  // newest first
        // A change dated after now counts as day 0. 100000 seconds ago gives day 1.
        r.recentDays.push_back(ago < 0 ? 0 : int(ago / 86400));
      }
    }
    // A negative result is taken as no good backup on record. An age after now is clamped to 0
    // hours.
    const long long good = fleet::status_seconds(s.lastGood);
    if (good >= 0) {
      r.lastGood = s.lastGood;
      r.lastGoodAgeHours = now > good ? (now - good) / 3600 : 0;
    }
    // The verdict is chosen in this order. Failed applies when the last run is the one that
    // failed; then Never; then Stale when the good copy is older than maxAgeHours; then Changed
    // when the last result was "committed"; else UpToDate. With maxAgeHours 24 and a good copy 30
    // h old, the row is Stale even after a commit.
    if (!s.lastFailure.empty() && s.lastFailure == s.lastRun) {
      r.verdict = Verdict::Failed;
      r.verdictText = "не сохранён: " + s.why;
    } else if (good < 0) {
      r.verdict = Verdict::Never;
      r.verdictText = "ни разу не сохранён";
    } else if (now - good > (long long)maxAgeHours * 3600) {
      r.verdict = Verdict::Stale;
      r.verdictText = "нет копии за " + std::to_string(maxAgeHours) + " ч";
    } else if (s.lastResult == "committed") {
      r.verdict = Verdict::Changed;
      // The change's subject is added only when the unit has a change in the history.
      r.verdictText = "изменён" + (last ? ": " + r.lastChangeSubject : std::string());
    } else {
      r.verdict = Verdict::UpToDate;
      r.verdictText = "без изменений";
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string fleet_index_page(const std::vector<FleetRow>& rows, const FleetHeader& h) {
  HtmlWriter w;
  detail::page_start(w, "Парк КОР: " + std::to_string(rows.size()) + " блоков", kStyle);
  w.element("h1", "Парк КОР: " + std::to_string(rows.size()) + " блоков");
  // Indexed by the verdict's integer value. Both this array and kWords assume five verdicts in
  // verdict_key's order.
  int count[5] = {};
  for (const FleetRow& r : rows) ++count[int(r.verdict)];
  w.markup("<p>");
  w.text("Составлено " + h.made + ". История: ").path(h.history).text(". ");
  w.element("span", "Отправка: " + h.push, {{"class", h.pushOk ? "ok" : "bad"}});
  w.markup("</p>\n");
  if (!h.statusStale.empty()) w.element("p", h.statusStale, {{"class", "bad"}});
  w.markup("<p>");
  static const char* const kWords[] = {"не сохранены", "ни разу не сохранены", "устарели", "изменены",
                                       "без изменений"};
  for (int v = 0; v < 5; ++v) {
    if (v) w.text("; ");
    // Only the first three counts (failed, never, stale) are marked "bad", and only when they are
    // nonzero.
    w.element("span", std::string(kWords[v]) + ": " + std::to_string(count[v]),
              {{"class", v < 3 && count[v] ? "bad" : ""}});
  }
  w.text(" (устарели: нет копии за " + std::to_string(h.maxAgeHours) + " ч)");
  w.markup("</p>\n<div class=\"tools\"><label>");
  w.text("Найти: ");
  w.markup("<input id=\"filter\" type=\"search\"></label><label>");
  w.text("Состояние: ");
  w.markup("<select id=\"verdict\"><option value=\"\">");
  w.text("все");
  w.markup("</option>");
  // Each option's value is verdict_key's string, so the script's filter matches the rows'
  // data-verdict.
  for (int v = 0; v < 5; ++v) w.open("option", {{"value", verdict_key(Verdict(v))}}).text(kWords[v]).close("option");
  w.markup("</select></label>");
  w.text("Показано: ");
  // Starts at the full row count. The script rewrites it on each filter change.
  w.element("span", std::to_string(rows.size()), {{"id", "shown"}});
  w.markup("</div>\n<table id=\"fleet\" class=\"fleet\">\n<thead><tr>");
  struct Col {
    const char* title;
    // A sortable column's cells are compared by their data-k attribute when they have one, else by
    // their text. With "n" the comparison is numeric.
    const char* sort;  // "t" text, "n" number, nullptr: not sortable
  } cols[] = {{"Блок", "t"},           {"Примечание", "t"},         {"Адаптер / порт", "t"},
              {"Модель и версия", "t"}, {"Состояние", "n"},          {"Последняя копия", "n"},
              {"Последнее изменение", "n"}, {"Изменения за 90 дней", "n"}, {"Страницы", nullptr}};
  for (const Col& c : cols) {
    if (c.sort) w.open("th", {{"data-sort", c.sort}});
    else w.open("th");
    w.text(c.title).close("th");
  }
  w.markup("</tr></thead>\n<tbody>\n");
  for (const FleetRow& r : rows) {
    w.open("tr", {{"class", verdict_key(r.verdict)}, {"data-verdict", verdict_key(r.verdict)}});
    w.element("td", r.name).element("td", r.note).element("td", r.reached).element("td", r.unitVersion);
    // The sort key is the verdict's number, so sorting groups rows by verdict.
    w.element("td", r.verdictText, {{"class", "v"}, {"data-k", std::to_string(int(r.verdict))}});
    // The key is the backup's seconds, or -1 when there is none, so an ascending sort puts units
    // never saved first.
    w.open("td", {{"data-k", r.lastGood.empty() ? "-1" : std::to_string(fleet::status_seconds(r.lastGood))}});
    if (r.lastGood.empty()) w.text("—");
    else w.element("span", r.lastGood.substr(0, 16), {{"class", "d"}}).markup("<br>").element("span", age_text(r.lastGoodAgeHours), {{"class", "age"}});
    w.close("td");
    w.open("td", {{"data-k", r.lastChange.empty() ? "" : r.lastChange}});
    if (r.lastChange.empty()) w.text("—");
    else w.element("span", r.lastChange, {{"class", "d"}}).markup("<br>").text(r.lastChangeSubject);
    w.close("td");
    // Sorts by the number of changes in the window, counting each one even when several fall on
    // one day.
    w.open("td", {{"data-k", std::to_string(r.recentDays.size())}});
    timeline(w, r.recentDays);
    w.close("td");
    w.markup("<td class=\"links\">");
    if (!r.page.empty()) w.element("a", "копия", {{"href", r.page}});
    if (!r.changesPage.empty()) w.element("a", "изменения", {{"href", r.changesPage}});
    w.markup("</td></tr>\n");
  }
  // The script runs where it stands and looks up the table, filter and counter by id, so it must
  // come after them.
  w.markup("</tbody>\n</table>\n<script>");
  w.markup(kScript);
  w.markup("</script>\n");
  detail::page_end(w);
  return w.page();
}

namespace {

// Pushed, kept here only, or how many commits wait and (from the run) why.
std::string push_state(fleet::History& h, const fleet::PushOutcome* run, bool& ok) {
  // Starts as success. A run that tried to push decides the result; otherwise the history's remote
  // is asked.
  ok = true;
  if (run && run->tried) {
    ok = run->ok;
    return ok ? "история отправлена в " + run->remote : "история не отправлена в " + run->remote + ": " + run->why;
  }
  fleet::History::Remote r;
  std::string why;
  if (!h.remote(r, why)) {
    ok = false;
    return why;
  }
  // With no remote configured, the history is kept here only, which counts as fine.
  if (r.name.empty()) return "история хранится только здесь (удалённое хранилище не задано)";
  // A negative waiting count means nothing was ever pushed: that, like any waiting commit, marks
  // the push as not done.
  ok = r.waiting == 0;
  if (r.waiting < 0) return "история ещё не отправлялась в " + r.url;
  return ok ? "история отправлена в " + r.url : "не отправлено в " + r.url + " коммитов: " + std::to_string(r.waiting);
}

// name-0123456789.html or name-0123456789.changes.html: the pages this folder's index makes.
bool page_of_ours(const std::string& file) {
  // Needs 10 hex digits right after the last dash, then one of the two suffixes:
  // "a-0123456789.html" matches, "notes.html" does not. A dash at position 0 is rejected, so the
  // name part is never empty.
  const size_t dash = file.rfind('-');
  if (dash == std::string::npos || dash == 0 || file.size() < dash + 11) return false;
  for (size_t i = dash + 1; i < dash + 11; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(file[i]))) return false;
  const std::string rest = file.substr(dash + 11);
  return rest == ".html" || rest == ".changes.html";
}

bool extract(fleet::History& h, const std::string& name, const fleet::UnitChange& c, const std::string& dest,
             PageLabels& label, std::string& why) {
  // Clears dest first so files left from another unit or commit do not mix into this extraction.
  fsys::remove_tree(dest);
  if (!h.unit_at(c.commit, name, dest, why)) return false;
  label.unit = name;
  label.source = "история, ревизия " + c.commit.substr(0, 7) + " " + local_text(c.time);
  return true;
}

}  // namespace

bool make_fleet_report(const FleetReportOptions& o, std::vector<FleetRow>& rows, FleetHeader& header,
                       std::vector<std::string>& warnings, std::string& why) {
  fleet::StatusFile status;
  std::string started;
  if (!fleet::read_status(o.statusFile, status, &started)) {
    why = "не читается " + o.statusFile;
    return false;
  }
  // As fleet status: a run the file does not know of makes its verdicts old news.
  const std::string last = fleet::last_run_started(o.history);
  // The two run-start times are compared as text. A status file written before the history's last
  // run still gives rows, but the warning says their states are old.
  if (!last.empty() && started < last) {
    header.statusStale = o.statusFile + " не записан запуском fleet backup " + last + " (в нём запуск " +
                         (started.empty() ? "-" : started) + "): состояния блоков — прежнего запуска";
    warnings.push_back(header.statusStale);
  }
  // A folder that is no history of ours is read no more than fleet backup would write it;
  // one missing or empty is a history not begun.
  fleet::History h(o.history, o.scratch);
  std::vector<std::string> held;
  // A history folder counts as present unless it is missing or lists as empty. A folder whose
  // listing fails still counts, and opening it then decides.
  const bool there = fsys::exists(o.history.c_str()) && !(fsys::list_dir(o.history.c_str(), held) && held.empty());
  fleet::UnitChanges changes;
  // With no history, changes stays empty: every row lacks a change and no pages are made.
  if (there && (!h.open(why) || !h.unit_changes(changes, why))) return false;
  const long long now = (long long)std::time(nullptr);
  rows = fleet_rows(o.units, status, changes, now, o.maxAgeHours);
  const std::string unitsDir = join(o.out, "units");
  if (!fsys::make_dirs(unitsDir.c_str())) {
    why = "папка не создана: " + unitsDir;
    return false;
  }
  std::set<std::string> kept;
  for (FleetRow& r : rows) {
    // Only rows with a change in the history get pages.
    if (r.lastChangeCommit.empty()) continue;
    // Safe to use at(), because lastChangeCommit is set only for units that have changes.
    const std::vector<fleet::UnitChange>& list = changes.at(r.name);
    // Page names carry the newest commit's first 10 characters. A new commit gives a new name, and
    // the old page is removed at the end as no longer linked.
    const std::string base = r.name + "-" + list[0].commit.substr(0, 10);
    const std::string after = join(o.scratch, "after"), before = join(o.scratch, "before");
    bool extracted = false;
    PageLabels la, lb;
    std::string html, fault;
    const std::string page = base + ".html";
    // A page already present for this commit is reused rather than rebuilt.
    if (fsys::exists(join(unitsDir, page).c_str())) {
      r.page = "units/" + page;
    } else if ((extracted = extract(h, r.name, list[0], after, la, fault)) && backup_page(after, la, html, fault) &&
               save_page(join(unitsDir, page), html)) {
      r.page = "units/" + page;
    } else {
      // An empty fault means building the page worked but saving it failed.
      warnings.push_back("страница " + r.name + " не составлена: " + (fault.empty() ? "не записана" : fault));
    }
    // A changes page compares the newest change (list[0], after) with the one before it (list[1],
    // before), so it needs at least two.
    if (list.size() < 2) continue;
    const std::string changesPage = base + ".changes.html";
    fault.clear();
    if (fsys::exists(join(unitsDir, changesPage).c_str())) {
      r.changesPage = "units/" + changesPage;
    } else if ((extracted || extract(h, r.name, list[0], after, la, fault)) &&
               extract(h, r.name, list[1], before, lb, fault) &&
               changes_page(before, after, lb, la, html, fault) && save_page(join(unitsDir, changesPage), html)) {
      r.changesPage = "units/" + changesPage;
    } else {
      warnings.push_back("страница изменений " + r.name + " не составлена: " + (fault.empty() ? "не записана" : fault));
    }
    // The scratch trees are cleared after each unit that reaches this point.
    fsys::remove_tree(after);
    fsys::remove_tree(before);
  }
  // kept holds the file names the rows link to, without the 6-character "units/" prefix, matching
  // the names listed from unitsDir.
  for (const FleetRow& r : rows)
    for (const std::string& p : {r.page, r.changesPage})
      if (!p.empty()) kept.insert(p.substr(6));
  header.history = o.history;
  header.made = local_text(now);
  header.maxAgeHours = o.maxAgeHours;
  // The push state is asked only when a history is present.
  header.push = there ? push_state(h, o.push, header.pushOk) : "истории ещё нет";
  const std::string index = join(o.out, "index.html");
  // Old pages are deleted only after the new index is saved. If saving fails, nothing is deleted.
  if (!save_page(index, fleet_index_page(rows, header))) {
    why = "не записан " + index;
    return false;
  }
  // What the new index no longer links to; only pages of ours.
  std::vector<std::string> names;
  // If the listing fails, names stays empty and nothing is removed.
  fsys::list_dir(unitsDir.c_str(), names);
  for (const std::string& n : names)
    if (page_of_ours(n) && !kept.count(n)) fsys::remove_file(join(unitsDir, n).c_str());
  return true;
}

}  // namespace kor::report
