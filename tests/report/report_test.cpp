#include "report/report.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "report/html_writer.h"

namespace kor::report {
namespace {

TEST(Escaping, EveryTextComesOutAsText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"A&B \"q\" 'a'", "A&amp;B &quot;q&quot; &#39;a&#39;"},
      {"&amp;", "&amp;amp;"},  // an entity in the text is text
      {"1\x02", "1&quot;"},     // the unit's inch mark
      {"5\x01" "30\x02", "5&#39;30&quot;"},  // and its minute mark
      {std::string("a\0b\x1b", 4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"x\r\n\ty", "x\r\n\ty"},
      {"Люфт", "\xD0\x9B\xD1\x8E\xD1\x84\xD1\x82"},  // code page 1251 in, UTF-8 out
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.in;

  HtmlWriter w;
  w.element("td", "<b>", {{"title", "\"><img src=x>"}}).empty("circle", {{"r", "1"}});
  EXPECT_EQ(w.page(), "<td title=\"&quot;&gt;&lt;img src=x&gt;\">&lt;b&gt;</td><circle r=\"1\"/>");
}

const char kPlus[] =
    "коэффициент_деления:00010|||||||||||\r\nкол-во_точек +:00003|||||||||||||||||\r\n"
    "точки|||рабочий||||эталон||||дельта|\r\n"
    "00001.|000000010|000000009|000000001|\r\n00002.|000000020|000000025|-00000005|\r\n"
    "00003.|000000030|000000030|000000000|\r\n";

TEST(Correction, ReadsTheSavedFileAndPlotsEveryPoint) {
  CorrectionTable t;
  ASSERT_TRUE(parse_correction(std::string(kPlus, sizeof kPlus), t));  // with the file's closing zero
  EXPECT_TRUE(t.plus);
  EXPECT_EQ(t.coefficient, 10);
  EXPECT_EQ(t.points, 3);
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[1].working, 20);
  EXPECT_EQ(t.rows[1].reference, 25);
  EXPECT_EQ(t.rows[1].delta, -5);
  const std::string svg = correction_svg(t);
  size_t circles = 0;
  for (size_t at = svg.find("<circle"); at != std::string::npos; at = svg.find("<circle", at + 1)) ++circles;
  EXPECT_EQ(circles, 3u);

  // A negative coefficient (the "-" table) and a single point still give a plot with its axes.
  const std::string minus =
      "коэффициент_деления:-32763|||||||||||\r\nкол-во_точек -:00001|||||||||||||||||\r\nточки|||\r\n"
      "00001.|-00032763|000000000|-00032763|\r\n";
  ASSERT_TRUE(parse_correction(minus, t));
  EXPECT_FALSE(t.plus);
  EXPECT_EQ(t.coefficient, -32763);
  EXPECT_NE(correction_svg(t).find("<circle"), std::string::npos);
  EXPECT_EQ(correction_svg(t).find("nan"), std::string::npos);

  // Positions near 2^53 and beyond, a count or two apart: a step of the plot
  // no longer moves a double there, yet the plot ends with its points and labels.
  for (const char* at : {"9007199254740990", "1152921504606846976", "-9223372036854775807"}) {
    const std::string far = std::string("коэффициент_деления:00010|\r\nкол-во_точек +:00003|\r\nточки|\r\n") +
                            "00001.|" + at + "|0|1|\r\n00002.|" + at + "|0|2|\r\n00003.|" + at + "|0|-1|\r\n";
    ASSERT_TRUE(parse_correction(far, t)) << at;
    t.rows[1].working += 1, t.rows[2].working += 2;
    const std::string svg = correction_svg(t);
    EXPECT_EQ(svg.find("nan"), std::string::npos) << at;
    EXPECT_NE(svg.find(std::string(">") + at + "<"), std::string::npos) << at;  // the first point's position labelled
    size_t n = 0;
    for (size_t p = svg.find("<circle"); p != std::string::npos; p = svg.find("<circle", p + 1)) ++n;
    EXPECT_EQ(n, 3u) << at;
  }
}

TEST(Correction, RefusesWhatIsNoTableFile) {
  const char* bad[] = {
      "",
      "001:G90\r\n002:M30\r\n003:M30\r\n",
      "коэффициент_деления:00010|||\r\nкол-во_точек ?:00001|||\r\nточки|||\r\n",
      "коэффициент_деления:00010|||\r\nкол-во_точек +:00001|||\r\nточки|||\r\n00001.|10|x|1|\r\n",
  };
  CorrectionTable t;
  for (const char* text : bad) EXPECT_FALSE(parse_correction(text, t)) << text;
}

TEST(PagePath, BesideTheFolderNeverInIt) {
  EXPECT_EQ(default_page_path("/d/kor_backup/unit_20261213-120000"), "/d/kor_backup/unit_20261213-120000.html");
  EXPECT_EQ(default_page_path("/d/kor_backup/unit_20261213-120000/"), "/d/kor_backup/unit_20261213-120000.html");
}

}  // namespace
}  // namespace kor::report

namespace kor::report {
namespace {

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  for (char c : s) out.push_back(std::string(1, c));
  return out;
}

// Each line once, in order, on its side; the edit as small as it can be.
TEST(LineDiff, SmallestEditThatRebuildsBothSides) {
  struct Case {
    const char *a, *b;
    int edits;
  } cases[] = {
      {"", "", 0},          {"abc", "abc", 0},   {"", "ab", 2},        {"ab", "", 2},
      {"abcd", "abxd", 2},  // one line changed: removed and added
      {"abcabba", "cbabac", 5}, {"xaaay", "aaa", 2}, {"aaaa", "aaaaaa", 2},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> a = split(c.a), b = split(c.b);
    const std::vector<DiffLine> d = line_diff(a, b);
    std::string ra, rb;
    int edits = 0, na = 0, nb = 0;
    for (const DiffLine& l : d) {
      if (l.kind != DiffLine::Added) {
        EXPECT_EQ(l.a, na++) << c.a << " " << c.b;
        ra += a[size_t(l.a)];
      }
      if (l.kind != DiffLine::Removed) {
        EXPECT_EQ(l.b, nb++) << c.a << " " << c.b;
        rb += b[size_t(l.b)];
      }
      if (l.kind == DiffLine::Same) {
        EXPECT_EQ(a[size_t(l.a)], b[size_t(l.b)]);
      }
      edits += l.kind != DiffLine::Same;
    }
    EXPECT_EQ(ra, c.a);
    EXPECT_EQ(rb, c.b);
    EXPECT_EQ(edits, c.edits) << c.a << " -> " << c.b;
  }
}

// Two long texts with nothing in common still come out whole, each line once.
TEST(LineDiff, WholeRewriteOfALongProgram) {
  std::vector<std::string> a, b;
  for (int i = 0; i < 5000; ++i) a.push_back("a" + std::to_string(i)), b.push_back("b" + std::to_string(i));
  const std::vector<DiffLine> d = line_diff(a, b);
  EXPECT_EQ(d.size(), 10000u);
  EXPECT_TRUE(std::none_of(d.begin(), d.end(), [](const DiffLine& l) { return l.kind == DiffLine::Same; }));
}

}  // namespace
}  // namespace kor::report
