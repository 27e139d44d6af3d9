// What the backup page and the changes page share.
#pragma once
#include <string>
#include <vector>

#include "params/param_set.h"
#include "params/param_view.h"
#include "report/html_writer.h"
#include "report/report.h"
#include "unit/unit_compare.h"

namespace kor::report::detail {

struct Folder {
  std::string path;
  BackupFolder b;
};
// The folder read and checked; false with the reason when it is no backup or damaged.
bool load(const std::string& path, Folder& f, std::string& error);

// extraStyle: a page's own rules after the shared ones.
void page_start(HtmlWriter& w, const std::string& title, const char* extraStyle = nullptr);
void page_end(HtmlWriter& w);
void row(HtmlWriter& w, const std::string& label, const std::string& value, const char* cls = nullptr);
void facts_table(HtmlWriter& w, const Folder& f, const PageLabels& labels);
std::string number(long long v);
std::vector<std::string> lines_of(const std::string& text);
std::string slot_number(const UnitItem& i);
std::string kind_word(const UnitItem& i);
const UnitItem* params_item(const Folder& f);
bool parameter_set_of(const std::string& bytes, ParameterSet& out);
std::vector<ParameterView> all_groups(ParameterSet s);
void correction_figure(HtmlWriter& w, const CorrectionTable& t, const char* heading);

}  // namespace kor::report::detail
