/*
 * Builds the list of a unit's items and gives each one a display name, a manifest key, a file
 * inside a backup folder and a state word. It also writes and parses the backup manifest and the
 * SHA-256 sums list, and reads backup-folder files under a size limit. manifest_text and
 * parse_manifest are a pair: complete=1 is written as the last line, and it is read back as
 * complete only when it is the last non-empty line. read_folder_file checks every part of a
 * relative path before it opens anything.
 */
#include "unit/unit_items.h"

#include <cstdio>

#include "app/file_ls.h"
#include "app/file_system.h"
#include "app/lines.h"
#include "params/param_memory.h"
#include "transfer/program_read.h"
#include "transfer/program_slots.h"

namespace kor {

// With ProgramProtocol::None the list holds only the parameter memory and the two correction
// tables, 3 items. Otherwise it holds kProgramSlots plus kSubprogramSlots plus 3 items.
std::vector<UnitItem> unit_items(ProgramProtocol protocol) {
  std::vector<UnitItem> items;
  // Each added item starts Pending with empty bytes and why. Only kind and slot are set.
  auto add = [&](ItemKind kind, int slot) {
    items.emplace_back();
    items.back().kind = kind;
    items.back().slot = slot;
  };
  if (protocol != ProgramProtocol::None) {
    for (int i = 0; i < kProgramSlots; ++i) add(ItemKind::Program, i);
    for (int i = 0; i < kSubprogramSlots; ++i) add(ItemKind::Subprogram, i);
  }
  add(ItemKind::Parameters, 0);
  // For corrections, slot 0 is the "+" table and slot 1 is the "-" table, as item_name, item_key
  // and item_file read it.
  add(ItemKind::Correction, 0);
  add(ItemKind::Correction, 1);
  return items;
}

bool is_slot(const UnitItem& item) { return item.kind == ItemKind::Program || item.kind == ItemKind::Subprogram; }

// Any kind other than Program yields kSubprogramKind, so the result is meaningful only for items
// where is_slot holds.
uint8_t slot_kind(const UnitItem& item) { return item.kind == ItemKind::Program ? kProgramKind : kSubprogramKind; }

std::string item_name(const UnitItem& item) {
  char text[32];
  switch (item.kind) {
    // Slots count from 0 and names count from 1, padded to three digits: slot 4 gives "program
    // 005".
    case ItemKind::Program: std::snprintf(text, sizeof text, "program %03d", item.slot + 1); break;
    case ItemKind::Subprogram: std::snprintf(text, sizeof text, "subprogram %03d", item.slot + 1); break;
    case ItemKind::Parameters: return "params";
    case ItemKind::Correction: return item.slot ? "correction -" : "correction +";
  }
  // Only Program and Subprogram reach this point, and both of those cases filled text.
  return text;
}

std::string item_key(const UnitItem& item) {
  switch (item.kind) {
    case ItemKind::Parameters: return "params";
    case ItemKind::Correction: return item.slot ? "correction-" : "correction+";
    default: break;
  }
  std::string key = item_name(item);
  // A slot name holds one space, after the kind word, so "subprogram 050" becomes
  // "subprogram_050".
  key[key.find(' ')] = '_';
  return key;
}

std::string item_file(const UnitItem& item) {
  char base[40];
  switch (item.kind) {
    case ItemKind::Parameters:
      return std::string(kParametersFolder) + "/" + kEepromBaseName + "." + kParamExtension;
    case ItemKind::Correction:
      return std::string(kCorrectionFolder) + (item.slot ? "/kor_correction-.txt" : "/kor_correction+.txt");
    default:
      // The base name comes from the kind's format and the 1-based slot number, and the folder
      // comes from the same kind.
      std::snprintf(base, sizeof base, program_base_format(slot_kind(item)), item.slot + 1);
      return std::string(program_folder(slot_kind(item))) + "/" + base + ".txt";
  }
}

// Pending breaks out of the switch and yields "not-read".
const char* state_word(const UnitItem& item) {
  const bool slot = is_slot(item);
  switch (item.state) {
    case ItemState::Held: return slot ? "program" : "read";
    case ItemState::Empty: return slot ? "empty" : "none";
    case ItemState::Failed: return "failed";
    case ItemState::Pending: break;
  }
  return "not-read";
}

std::string manifest_text(const Manifest& m, const std::vector<UnitItem>& items) {
  // Every key is written, in this fixed order, with an empty value when facts lacks it.
  static const char* const kOrder[] = {"date", "korsync", "port", "speed", "version", "model", "protocol"};
  std::string t = "[backup]\n";
  for (const char* k : kOrder) {
    auto it = m.facts.find(k);
    t += std::string(k) + "=" + (it == m.facts.end() ? "" : it->second) + "\n";
  }
  t += "[items]\n";
  int failed = 0, held = 0;
  std::string failedKeys;
  for (const UnitItem& i : items) {
    t += item_key(i) + "=" + state_word(i) + "\n";
    if (i.state == ItemState::Held) ++held;
    // Pending and Failed items count as failed, and Empty counts as neither. For Held, Empty and
    // Pending items the result is read=1 and failed=1.
    if (i.state != ItemState::Held && i.state != ItemState::Empty) {
      ++failed;
      failedKeys += (failedKeys.empty() ? "" : " ") + item_key(i);
    }
  }
  t += "[result]\n";
  t += "items=" + std::to_string(items.size()) + "\n";
  t += "read=" + std::to_string(held) + "\n";
  // For example: "failed=2 program_003 params".
  t += "failed=" + std::to_string(failed) + (failed ? " " + failedKeys : "") + "\n";
  // Last, and only for a backup that has every item.
  t += m.complete && failed == 0 ? "complete=1\n" : "complete=0\n";
  return t;
}

bool parse_manifest(const std::string& text, Manifest& m) {
  // Reset first, so nothing from an earlier manifest survives in m.
  m = Manifest{};
  std::string section, last;
  bool any = false;
  for (std::string& line : split_lines(text)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // last keeps the last non-empty line with its CR trimmed, which is what decides complete.
    last = line;
    if (line.front() == '[') {
      section = line;
      // The text is a manifest only if a [backup] header appears. Keys under other sections, such
      // as [result], are skipped.
      any = any || line == "[backup]";
      continue;
    }
    const size_t eq = line.find('=');
    // A single non-empty, non-section line without '=' rejects the whole text.
    if (eq == std::string::npos) return false;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (section == "[backup]") m.facts[key] = value;
    else if (section == "[items]") m.states.emplace_back(key, value);
  }
  // complete=1 counts only as the very last line: a manifest cut short is not complete.
  m.complete = last == "complete=1";
  return any;
}

std::string manifest_state(const Manifest& m, const UnitItem& item) {
  const std::string key = item_key(item);
  for (const auto& [k, v] : m.states)
    if (k == key) return v;
  return "";
}

std::string sums_text(const std::vector<std::pair<std::string, std::string>>& fileHashes) {
  std::string t;
  for (const auto& [file, hash] : fileHashes) t += hash + "  " + file + "\n";
  return t;
}

bool parse_sums(const std::string& text, std::map<std::string, std::string>& out) {
  out.clear();
  for (std::string& line : split_lines(text)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // "HASH  FILE" (text mode) or "HASH *FILE" (binary mode).
    if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) return false;
    const std::string hash = line.substr(0, 64);
    if (hash.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    // When a file name appears twice, the later line's hash wins.
    out[line.substr(66)] = hash;
  }
  return true;
}

size_t item_size_limit(const UnitItem& item) {
  switch (item.kind) {
    // 500 lines of 63 characters and CR LF, a title line; a page text is shorter.
    case ItemKind::Program: return 64 * 1024;
    case ItemKind::Subprogram: return 16 * 1024;
    // The memory and the version text after it.
    case ItemKind::Parameters: return kParameterMemorySize + 256;
    // 16 blocks of 1000 points, one line each.
    case ItemKind::Correction: return 1024 * 1024;
  }
  return 0;
}

FolderFile read_folder_file(const std::string& folder, const std::string& rel, size_t limit, std::string& out) {
  out.clear();
  std::string at = folder;
  size_t from = 0;
  for (;;) {
    const size_t slash = rel.find('/', from);
    const std::string part = rel.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    // An empty part, which comes from a leading, trailing or doubled '/', is refused, and so are
    // "." and "..".
    if (part.empty() || part == "." || part == "..") return FolderFile::Refused;
    at = fsys::join(at, part);
    uint64_t size = 0;
    const fsys::Entry e = fsys::entry_at(at.c_str(), &size);
    if (e == fsys::Entry::Missing) return FolderFile::Missing;
    if (e == fsys::Entry::Link) return FolderFile::Refused;
    if (slash == std::string::npos) {
      // A device, a pipe or a huge file would hang or exhaust the program.
      if (e != fsys::Entry::File || size > limit) return FolderFile::Refused;
      break;
    }
    // Every part before the last one must be a real folder.
    if (e != fsys::Entry::Folder) return FolderFile::Refused;
    from = slash + 1;
  }
  // Bounded even if the file grew since it was looked at.
  std::vector<uint8_t> bytes;
  // Asking for limit + 1 bytes lets a file that grew past the limit show up as one byte too many,
  // so it is refused below.
  if (fsys::read_file(at.c_str(), bytes, limit + 1) != fsys::ReadResult::Ok)
    return FolderFile::Missing;
  out.assign(bytes.begin(), bytes.end());
  return out.size() > limit ? FolderFile::Refused : FolderFile::Read;
}

bool read_file(const std::string& path, std::string& out) {
  std::vector<uint8_t> bytes;
  if (fsys::read_file(path.c_str(), bytes) != fsys::ReadResult::Ok) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

bool write_file(const std::string& path, const std::string& bytes) {
  return fsys::replace_file(path.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace kor
