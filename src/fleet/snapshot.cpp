/*
 * Reads a unit's backup folder into a map from '/'-separated path to file bytes. It compares two
 * such maps to get a short, ordered list of changed items for a commit subject. It also builds the
 * commit text and the unit's identity. read_snapshot fills a Snapshot and snapshot_changes
 * compares two of them. commit_subject and commit_message turn the result into git text.
 * snapshot_identity takes the model, protocol, version and axis table from backup.ini and
 * parameter memory, and identity_text and cross_wiring_text render them.
 */
#include "fleet/snapshot.h"

#include <algorithm>
#include <cstring>

#include "app/file_system.h"
#include "app/lines.h"
#include "params/param_memory.h"
#include "unit/unit_check.h"
#include "unit/unit_items.h"

namespace kor::fleet {

bool read_snapshot(const std::string& dir, Snapshot& out) {
  out.clear();
  // A missing folder gives an empty snapshot and success, so a first backup compares against
  // nothing.
  if (fsys::entry_at(dir.c_str()) != fsys::Entry::Folder) return true;  // no snapshot yet
  std::vector<std::string> files;
  if (!fsys::list_files(dir, files)) return false;
  for (const std::string& rel : files) {
    std::string path = dir;
    // The separator of the system between the parts.
    for (size_t from = 0; from <= rel.size();) {
      // find gives npos past the last '/', and min turns that into rel.size(), so the last part is
      // taken too. For "a/b.txt": from 0 joins "a", from 2 joins "b.txt", and from 8 ends the
      // loop.
      const size_t slash = std::min(rel.find('/', from), rel.size());
      path = fsys::join(path, rel.substr(from, slash - from));
      from = slash + 1;
    }
    // The key is the '/' form of the path, not the joined system path.
    if (!read_file(path, out[rel])) return false;
  }
  return true;
}

namespace {

// backup.ini without the lines every run rewrites.
std::string lasting_manifest(const std::string& text) {
  std::string kept;
  // rfind(x, 0) == 0 is a prefix test, so only lines beginning with date=, port= or korsync= are
  // dropped.
  for (const std::string& line : split_lines(text))
    if (line.rfind("date=", 0) != 0 && line.rfind("port=", 0) != 0 && line.rfind("korsync=", 0) != 0)
      kept += line + "\n";
  return kept;
}

// "kor_programs/kor_program_005.txt" -> "program 005"; the item's own name.
std::string item_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = file.rfind('.');
  if (dot != std::string::npos) file.resize(dot);
  // p + 4 skips "kor_", and strlen - 5 also drops the trailing '_'. So "kor_program_005" gives
  // "program" + " " + "005".
  for (const char* p : {"kor_program_", "kor_subprogram_"})
    if (file.rfind(p, 0) == 0) return std::string(p + 4, std::strlen(p) - 5) + " " + file.substr(std::strlen(p));
  // 14 is the length of "kor_correction", so "kor_correction+" gives "correction +".
  if (file.rfind("kor_correction", 0) == 0) return "correction " + file.substr(14);
  return path;
}

// Sort group: programs, subprograms, parameters, correction, then everything else (unit facts and
// raw paths).
int rank(const std::string& change) {
  if (change.rfind("program ", 0) == 0) return 0;
  if (change.rfind("subprogram ", 0) == 0) return 1;
  if (change.rfind("parameters", 0) == 0) return 2;
  if (change.rfind("correction", 0) == 0) return 3;
  return 4;
}

const std::string* find(const Snapshot& s, const std::string& key) {
  auto it = s.find(key);
  return it == s.end() ? nullptr : &it->second;
}

}  // namespace

std::vector<std::string> snapshot_changes(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> changes;
  // Reports each text once in first-seen order, even when several files map to the same item.
  std::map<std::string, bool> seen;
  auto add = [&](const std::string& c) {
    if (!seen[c]) changes.push_back(c);
    seen[c] = true;
  };
  // The union of both key sets, so added and removed files are compared as well.
  std::map<std::string, bool> paths;
  for (const auto& [p, _] : before) paths[p] = true;
  for (const auto& [p, _] : after) paths[p] = true;
  const std::string eeprom = "kor_parameters/kor_eeprom.koreep";
  for (const auto& [p, _] : paths) {
    // The sums and the views follow from the items.
    if (p == kSumsName || p == kParamsView) continue;
    const std::string* a = find(before, p);
    const std::string* b = find(after, p);
    if (p == kManifestName) {
      // A missing backup.ini compares as empty text.
      if (lasting_manifest(a ? *a : "") != lasting_manifest(b ? *b : "")) add("unit facts");
      continue;
    }
    // A file present on only one side falls through as changed.
    if (a && b && *a == *b) continue;
    if (p == eeprom) {
      // When either side lacks the parameter memory, or no differences are counted, the text says
      // "all" instead of a number.
      const size_t n = a && b ? memory_differences(*a, *b).size() : 0;
      add("parameters (" + (n ? std::to_string(n) : std::string("all")) + ")");
      continue;
    }
    add(item_of(p));
  }
  // Within a group the order is lexical; zero-padded numbers keep "program 005" before "program
  // 012".
  std::stable_sort(changes.begin(), changes.end(), [](const std::string& x, const std::string& y) {
    return rank(x) != rank(y) ? rank(x) < rank(y) : x < y;
  });
  // "unit facts" only when no item explains the change: a slot that emptied rewrites its state line.
  if (changes.size() > 1 && changes.back() == "unit facts") {
    const std::string* a = find(before, kManifestName);
    const std::string* b = find(after, kManifestName);
    Manifest ma, mb;
    if (a && b && parse_manifest(*a, ma) && parse_manifest(*b, mb)) {
      bool factsSame = true;
      // Only these four facts count; if they match on both sides, the other manifest differences
      // are already explained by the listed items. A manifest that fails to parse keeps "unit
      // facts".
      for (const char* k : {"speed", "version", "model", "protocol"}) factsSame = factsSame && ma.facts[k] == mb.facts[k];
      if (factsSame) changes.pop_back();
    }
  }
  return changes;
}

std::string commit_subject(const std::string& name, const std::vector<std::string>& changes, bool first) {
  // The first backup ignores changes. Otherwise {"program 005", "parameters (3)"} gives "unit A:
  // program 005, parameters (3) changed".
  if (first) return "unit " + name + ": first backup";
  std::string s = "unit " + name + ": ";
  for (size_t i = 0; i < changes.size(); ++i) s += (i ? ", " : "") + changes[i];
  return s + " changed";
}

bool snapshot_identity(const Snapshot& s, UnitIdentity& out) {
  const std::string* text = find(s, kManifestName);
  Manifest m;
  // Without a parseable backup.ini there is no identity. Without parameter memory, axes stays "".
  if (!text || !parse_manifest(*text, m)) return false;
  out = {m.facts["model"], m.facts["protocol"], m.facts["version"], ""};
  if (const std::string* eeprom = find(s, "kor_parameters/kor_eeprom.koreep")) {
    const ParameterImage img = make_parameter_image(std::vector<uint8_t>(eeprom->begin(), eeprom->end()));
    // As the axis-table read takes them: channel i's axis at byte i, its format in bits 7..11 of the word at 28 + 32 i.
    for (int i = 0; i < 10; ++i) {
      // Little-endian 16-bit word; for channel 1 it uses bytes 60 and 61.
      const unsigned word = img[size_t(28 + 32 * i)] | unsigned(img[size_t(29 + 32 * i)]) << 8;
      // Space-separated "axis:format" pairs; the format is 5 bits, 0 to 31.
      out.axes += (i ? " " : "") + std::to_string(img[size_t(i)]) + ":" + std::to_string((word >> 7) & 0x1F);
    }
  }
  return true;
}

std::string identity_text(const UnitIdentity& id) {
  // The version text names the model itself ("461 v1.07"); a unit without one is known by model and protocol.
  if (id.version.empty()) return id.model + " " + id.protocol;
  return id.version;
}

std::string cross_wiring_text(const std::string& reachedBy, bool byAdapter, const UnitIdentity& now,
                              const UnitIdentity& before) {
  // When the identity texts match, the only difference shown is the axis tables.
  const bool axesOnly = identity_text(now) == identity_text(before);
  return std::string(byAdapter ? "адаптер " : "порт ") + reachedBy + " отвечает как другой КОР (" +
         (axesOnly ? "таблица осей " + now.axes + ", было " + before.axes
                   : identity_text(now) + ", было " + identity_text(before)) +
         ")";
}

std::string commit_message(const std::string& subject, const Trailers& t) {
  // An empty adapter is written as "-". These "Key: value" lines are what parse_unit_changes reads
  // back as trailers.
  return subject + "\n\nUnit: " + t.unit + "\nAdapter: " + (t.adapter.empty() ? "-" : t.adapter) + "\nPort: " + t.port +
         "\nUnit-Version: " + t.unitVersion + "\nKorSync: " + t.korsync + "\n";
}

}  // namespace kor::fleet
