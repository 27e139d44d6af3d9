#include "fleet/unit_changes.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "app/cp1251.h"
#include "fleet/fleet_file.h"

namespace kor::fleet {

namespace {

// Record and field marks git writes for us; neither is in a commit message of ours.
constexpr char kRecord = '\x1e', kField = '\x1f';

// The value of a "Key: value" line of the message, the last one; "" without.
std::string trailer(std::string_view message, std::string_view key) {
  std::string value;
  size_t at = message.find('\n');
  while (at != std::string_view::npos && at < message.size()) {
    const size_t from = at + 1, end = std::min(message.find('\n', from), message.size());
    const std::string_view line = message.substr(from, end - from);
    if (line.size() > key.size() + 2 && line.substr(0, key.size()) == key && line.substr(key.size(), 2) == ": ")
      value = std::string(line.substr(key.size() + 2));
    at = end;
  }
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
  return value;
}

}  // namespace

const char kUnitChangesFormat[] = "--format=%x1e%H%x1f%ct%x1f%B";

void parse_unit_changes(const std::string& log, UnitChanges& out) {
  size_t at = log.find(kRecord);
  while (at != std::string::npos) {
    const size_t next = log.find(kRecord, at + 1);
    const std::string_view rec(log.data() + at + 1, (next == std::string::npos ? log.size() : next) - at - 1);
    at = next;
    const size_t f1 = rec.find(kField), f2 = f1 == std::string_view::npos ? f1 : rec.find(kField, f1 + 1);
    if (f2 == std::string_view::npos) continue;
    const std::string_view message = rec.substr(f2 + 1);
    const std::string_view subject = message.substr(0, message.find('\n'));
    std::string name = trailer(message, "Unit");
    if (name.empty() && subject.rfind("unit ", 0) == 0 && subject.find(':') != std::string_view::npos)
      name = std::string(subject.substr(5, subject.find(':') - 5));
    // Only a name a unit may have: it becomes a path.
    if (!unit_name_valid(name)) continue;
    UnitChange c;
    c.commit = std::string(rec.substr(0, f1));
    c.time = std::atoll(std::string(rec.substr(f1 + 1, f2 - f1 - 1)).c_str());
    c.subject = utf8_to_cp1251(std::string(subject));
    c.unitVersion = utf8_to_cp1251(trailer(message, "Unit-Version"));
    out[name].push_back(std::move(c));
  }
}

}  // namespace kor::fleet
