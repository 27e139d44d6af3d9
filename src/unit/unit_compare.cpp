/*
 * Loads a backup folder, checks it against its own sums and compares item lists. ReadBackupFolder
 * reads the manifest and the sums file, builds the item list for the recorded protocol and opens
 * only the files of items the manifest marks as read, keeping an item Held only when its bytes
 * match its sum. LoadBackupItems turns any damage into an error. compare_items pairs the items of
 * two lists by key and, for two held items, lets item_difference decide, giving one verdict per
 * item.
 */
#include "unit/unit_compare.h"

#include <algorithm>

#include "params/param_memory.h"
#include "unit/sha256.h"
#include "unit/unit_check.h"

namespace kor {


namespace {

// Anything but "block" or "none", an absent protocol fact included, reads as Page.
ProgramProtocol protocol_named(const std::string& name) {
  if (name == "block") return ProgramProtocol::Block;
  if (name == "none") return ProgramProtocol::None;
  return ProgramProtocol::Page;
}

bool holds(const UnitItem& i) { return i.state == ItemState::Held; }

}  // namespace

bool ReadBackupFolder(const std::string& folder, BackupFolder& out, std::string& error) {
  out = BackupFolder{};
  // The manifest and the sums file are each read with a 64 KiB cap.
  constexpr size_t kListLimit = 64 * 1024;
  std::string text;
  if (read_folder_file(folder, kManifestName, kListLimit, text) != FolderFile::Read ||
      !parse_manifest(text, out.manifest)) {
    error = "нет " + std::string(kManifestName) + " в " + folder;
    return false;
  }
  std::map<std::string, std::string> sums;
  if (read_folder_file(folder, kSumsName, kListLimit, text) != FolderFile::Read || !parse_sums(text, sums)) {
    error = std::string(kSumsName) + " не читается";
    return false;
  }
  out.items = unit_items(protocol_named(out.manifest.facts["protocol"]));
  std::vector<std::string> files;  // the files the items may have
  for (UnitItem& i : out.items) {
    const std::string state = manifest_state(out.manifest, i);
    if (state == "empty" || state == "none") {
      i.state = ItemState::Empty;
      continue;
    }
    // Only "program" and "read" mean a file was saved; any other state makes no file lookup, and
    // "failed" alone marks the item Failed.
    if (state != "program" && state != "read") {
      if (state == "failed") i.state = ItemState::Failed;
      out.unread.push_back(item_name(i) + ": " + (state.empty() ? "not read" : state));
      continue;
    }
    const std::string rel = item_file(i);
    files.push_back(rel);
    auto sum = sums.find(rel);
    // Set to Failed up front, so each early exit below leaves the item Failed; only a matching sum
    // turns it Held.
    i.state = ItemState::Failed;
    switch (read_folder_file(folder, rel, item_size_limit(i), i.bytes)) {
      case FolderFile::Missing: out.damaged.push_back(item_name(i) + ": file missing"); continue;
      case FolderFile::Refused: out.damaged.push_back(rel + ": не файл резервной копии"); continue;
      case FolderFile::Read: break;
    }
    if (sum == sums.end())
      out.damaged.push_back(item_name(i) + ": not in " + kSumsName);
    else if (sha256_hex(i.bytes.data(), i.bytes.size()) != sum->second)
      out.damaged.push_back(item_name(i) + ": SHA-256 does not match");
    else
      i.state = ItemState::Held;
    // The bytes of an unchecked file are dropped so they are never compared.
    if (i.state != ItemState::Held) i.bytes.clear();
  }
  // Any other name is not opened at all: it could lead out of the folder.
  for (const auto& [rel, hash] : sums)
    if (std::find(files.begin(), files.end(), rel) == files.end())
      out.damaged.push_back(rel + ": не файл резервной копии");
  return true;
}

std::string damage_text(const std::vector<std::string>& damaged) {
  std::string list;
  for (const std::string& d : damaged) list += (list.empty() ? "" : "; ") + d;
  return list;
}

bool LoadBackupItems(const std::string& folder, std::vector<UnitItem>& items, Manifest& m, std::string& error) {
  BackupFolder f;
  if (!ReadBackupFolder(folder, f, error)) return false;
  // A folder cut by a crash would read as differences that are not in the unit.
  if (!f.damaged.empty()) {
    error = "Резервная копия " + folder + " повреждена (" + damage_text(f.damaged) + ")";
    return false;
  }
  // The reason travels into the verdict, e.g. "not read in backup: не прочитан при
  // резервировании".
  for (UnitItem& i : f.items)
    if (i.state == ItemState::Failed) i.why = "не прочитан при резервировании";
  items = std::move(f.items);
  m = std::move(f.manifest);
  return true;
}

std::string item_difference(const UnitItem& a, const UnitItem& b, const char* aName, const char* bName) {
  // Parameters compare byte by byte over the parameter memory; every other kind compares as text
  // lines.
  if (a.kind == ItemKind::Parameters) return memory_difference(a.bytes, b.bytes, kParameterMemorySize, aName, bName);
  // A correction table ends with the text's terminator; compared as lines it is only a last line "\0".
  return text_difference(a.bytes, b.bytes, aName, bName);
}

std::vector<ItemVerdict> compare_items(const std::vector<UnitItem>& a, const std::vector<UnitItem>& b,
                                       const char* aName, const char* bName) {
  std::vector<ItemVerdict> out;
  // By key: the two sides may list different items (a unit of another generation).
  std::vector<const UnitItem*> order;
  // The items of a keep their order, and items of b with keys a lacks follow at the end.
  for (const UnitItem& i : a) order.push_back(&i);
  for (const UnitItem& i : b) {
    bool known = false;
    for (const UnitItem& j : a) known = known || item_key(j) == item_key(i);
    if (!known) order.push_back(&i);
  }
  UnitItem none;
  none.state = ItemState::Empty;
  for (const UnitItem* key : order) {
    // A key absent from a side reads as an Empty item, so a held item on the other side gives
    // "only in ...".
    const UnitItem* x = &none;
    const UnitItem* y = &none;
    for (const UnitItem& i : a)
      if (item_key(i) == item_key(*key)) x = &i;
    for (const UnitItem& i : b)
      if (item_key(i) == item_key(*key)) y = &i;
    // Pending on both sides gives no verdict.
    if (x->state == ItemState::Pending && y->state == ItemState::Pending) continue;
    ItemVerdict v;
    v.name = item_name(*key);
    // An unread side decides before any comparison, a first: a Failed and b Held give "not read
    // in" a's name, whatever b holds.
    if (x->state == ItemState::Failed || x->state == ItemState::Pending) {
      v.verdict = std::string("not read in ") + aName + (x->why.empty() ? "" : ": " + x->why);
    } else if (y->state == ItemState::Failed || y->state == ItemState::Pending) {
      v.verdict = std::string("not read in ") + bName + (y->why.empty() ? "" : ": " + y->why);
    } else if (holds(*x) && holds(*y)) {
      const std::string d = item_difference(*x, *y, aName, bName);
      v.same = d.empty();
      v.verdict = v.same ? "same" : "differs: " + d;
    } else if (holds(*x)) {
      v.verdict = std::string("only in ") + aName;
    } else if (holds(*y)) {
      v.verdict = std::string("only in ") + bName;
    } else {
      continue;  // empty on both sides
    }
    out.push_back(v);
  }
  return out;
}

}  // namespace kor
