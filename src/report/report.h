// A page an operator reads: a backup folder (the unit, its programs, its
// parameters as the Parameters dialog words them, its correction tables as
// plots), or what changed between two of them. One self-contained HTML file,
// no script, no font or style fetched from anywhere.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kor::report {

// A correction table's file as a read saves it.
struct CorrectionTable {
  bool plus = true;
  int coefficient = 0;
  int points = 0;  // as the header states it
  struct Point {
    int64_t working = 0, reference = 0, delta = 0;
  };
  std::vector<Point> rows;
};
// False when the text is not such a file.
bool parse_correction(const std::string& text, CorrectionTable& out);

// The plot of one table: position along the travel against the correction,
// every point marked.
std::string correction_svg(const CorrectionTable& t);

// What the page says besides the folder's own content.
struct PageLabels {
  std::string unit;     // the fleet's name of the unit, "" when none
  std::string source;   // where the backup came from: the folder, or "история: REV"
};

// The page of a backup folder. False with the reason (code page 1251) when
// the folder is no backup or is damaged.
bool backup_page(const std::string& folder, const PageLabels& labels, std::string& html, std::string& error);

// What changed from the backup `before` to `after`: unit facts, parameters
// old -> new in the dialog's words, programs side by side line by line,
// correction tables changed. False with the reason as backup_page.
bool changes_page(const std::string& before, const std::string& after, const PageLabels& beforeLabels,
                  const PageLabels& afterLabels, std::string& html, std::string& error);

// Where a folder's page goes unless told: beside the folder, named after it
// (never inside it: the folder stays file for file what the backup wrote).
std::string default_page_path(const std::string& folder);

// The page saved whole (beside, flushed, renamed) or not at all.
bool save_page(const std::string& path, const std::string& html);

// Line by line: the smallest edit from a to b.
struct DiffLine {
  enum Kind { Same, Removed, Added } kind;
  int a = -1, b = -1;  // line indices on each side (-1: none)
};
std::vector<DiffLine> line_diff(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace kor::report
