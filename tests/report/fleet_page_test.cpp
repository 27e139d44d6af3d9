/*
 * Tests how fleet_rows turns unit definitions, fleet-status entries and per-unit change history
 * into rows. Each row carries a verdict, its text, last-good age and a 90-day change timeline. A
 * separate test checks that fleet_index_page prints every text as escaped text and loads nothing
 * from outside. Times are fixed against kNow, so results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "app/cp1251.h"
#include "report/fleet_page.h"

namespace kor::report {
namespace {

using fleet::FleetUnit;
using fleet::UnitChange;
using fleet::UnitStatus;

// Renders a Unix time as a local "YYYY-MM-DD HH:MM:SS" string, the form the status entries below
// carry, so ages measured from kNow hold in any time zone of the test machine.
std::string local(long long t) {
  const std::time_t tt = std::time_t(t);
  char s[32];
  std::strftime(s, sizeof s, "%Y-%m-%d %H:%M:%S", std::localtime(&tt));
  return s;
}

// A fixed instant keeps every age exact; kHour and kDay are in seconds.
constexpr long long kNow = 1800000000, kHour = 3600, kDay = 86400;

// Each verdict from what fleet-status.ini and the history say, the most urgent winning.
TEST(FleetRows, VerdictOfEachUnit) {
  struct Case {
    const char* name;
    UnitStatus status;
    Verdict verdict;
    const char* text;
  } cases[] = {
      {"same", {local(kNow - kHour), local(kNow - kHour), "", "", "unchanged"}, Verdict::UpToDate, "без изменений"},
      {"changed", {local(kNow - kHour), local(kNow - kHour), "", "", "committed"}, Verdict::Changed,
       "изменён: program 005 changed"},
      // An older failure does not count once a run after it succeeded.
      {"recovered", {local(kNow - kHour), local(kNow - kHour), local(kNow - 2 * kHour), "old", "unchanged"},
       Verdict::UpToDate, "без изменений"},
      {"failed", {local(kNow - kHour), local(kNow - 9 * kDay), local(kNow - kHour), "нет ответа", "failed"},
       Verdict::Failed, "не сохранён: нет ответа"},
      {"never-good", {local(kNow - kHour), "", local(kNow - kHour), "порт занят", "failed"}, Verdict::Failed,
       "не сохранён: порт занят"},
      {"stale", {local(kNow - 49 * kHour), local(kNow - 49 * kHour), "", "", "committed"}, Verdict::Stale,
       "нет копии за 48 ч"},
      {"fresh-enough", {local(kNow - 47 * kHour), local(kNow - 47 * kHour), "", "", ""}, Verdict::UpToDate,
       "без изменений"},
  };
  std::vector<FleetUnit> units;
  fleet::StatusFile status;
  fleet::UnitChanges changes;
  for (const Case& c : cases) {
    // Every case unit gets the same change an hour old. So "same" and "changed" differ only in the
    // status outcome, and the subject shows without its "unit <name>: " prefix.
    units.push_back({c.name, "", "/dev/ttyS0", 0, -1, "", 0});
    status[c.name] = c.status;
    changes[c.name] = {{"0123456789abcdef", kNow - kHour, std::string("unit ") + c.name + ": program 005 changed", ""}};
  }
  // This unit has no status entry and no changes, so it must come out as Never; its second field
  // shows as reached.
  units.push_back({"never", "AJ02WA8P", "", 0, -1, "cell 2", 0});
  // 48 is the staleness limit in hours: the 49-hour case is Stale, the 47-hour one still UpToDate.
  const std::vector<FleetRow> rows = fleet_rows(units, status, changes, kNow, 48);
  ASSERT_EQ(rows.size(), units.size());
  // Rows keep the units' order, so row i is case i.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(int(rows[i].verdict), int(cases[i].verdict)) << cases[i].name;
    EXPECT_EQ(rows[i].verdictText, cases[i].text) << cases[i].name;
  }
  // The last good backup was 9 days before kNow: 9 * 24 = 216 hours.
  EXPECT_EQ(rows[3].lastGoodAgeHours, 9 * 24);  // the failed unit's last good backup stays shown
  EXPECT_EQ(rows[4].lastGood, "");
  const FleetRow& never = rows.back();
  EXPECT_EQ(int(never.verdict), int(Verdict::Never));
  EXPECT_EQ(never.verdictText, "ни разу не сохранён");
  EXPECT_EQ(never.reached, "AJ02WA8P");
  EXPECT_EQ(never.lastChange, "");
}

TEST(FleetRows, TimelineHoldsTheLast90DaysOnly) {
  fleet::UnitChanges changes;
  // Changes are 10 s, 3 days 5 s, 90 days less 60 s and 90 days plus 60 s old. Only the first
  // three fall inside 90 days, as days 0, 3 and 89.
  changes["a"] = {{"c4", kNow - 10, "unit a: x", "461 V1.08"},
                  {"c3", kNow - 3 * kDay - 5, "unit a: y", ""},
                  {"c2", kNow - 90 * kDay + 60, "unit a: z", ""},
                  {"c1", kNow - 90 * kDay - 60, "unit a: first backup", ""}};
  const auto rows = fleet_rows({{"a", "", "/dev/ttyS0", 0, -1, "", 0}}, {}, changes, kNow, 48);
  EXPECT_EQ(rows[0].recentDays, (std::vector<int>{0, 3, 89}));
  // The newest change supplies the version, the subject with its "unit a: " prefix dropped, and
  // the commit.
  EXPECT_EQ(rows[0].unitVersion, "461 V1.08");
  EXPECT_EQ(rows[0].lastChangeSubject, "x");
  EXPECT_EQ(rows[0].lastChangeCommit, "c4");
}

// Whatever a note, a subject or a failure says shows as text: the page's only script is its own.
TEST(FleetIndex, TextsAreEscapedAndNothingIsFetched) {
  FleetRow r;
  r.name = "a";
  r.note = "<script>alert(1)</script>";
  r.verdict = Verdict::Failed;
  r.verdictText = "не сохранён: \"<b>\" & 'x'";
  r.lastChange = "2026-12-01 10:00";
  r.lastChangeSubject = "<img src=http://example.com/x>";
  r.page = "units/a-0123456789.html";
  FleetHeader h;
  h.history = "/data/kor_history";
  h.push = "история не отправлена в <remote>";
  h.pushOk = false;
  const std::string page = fleet_index_page({r}, h);
  EXPECT_NE(page.find("<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos);
  // The expected prefix goes through cp1251_to_utf8 because the page is UTF-8 and the row's texts
  // are taken as code page 1251.
  EXPECT_NE(page.find(cp1251_to_utf8("не сохранён: ") + "&quot;&lt;b&gt;&quot; &amp; &#39;x&#39;"), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=http://example.com/x&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  size_t scripts = 0;
  // Counts each "<script" opening; exactly one means the note's script tag never reached the page
  // unescaped.
  for (size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) ++scripts;
  EXPECT_EQ(scripts, 1u);
  // No quoted src, CSS url() or link element: the page fetches nothing.
  EXPECT_EQ(page.find("src=\""), std::string::npos);
  EXPECT_EQ(page.find("url("), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
  EXPECT_NE(page.find("href=\"units/a-0123456789.html\""), std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
}

}  // namespace
}  // namespace kor::report
