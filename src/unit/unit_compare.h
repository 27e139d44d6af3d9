// The unit against a backup folder, or two folders against each other: one
// verdict per item.
#pragma once
#include <string>
#include <vector>

#include "unit/unit_items.h"

namespace kor {

// A backup folder as its manifest and SHA256SUMS give it: Held items carry the
// bytes that were checked against their sums. Items the manifest lists as read
// whose file is missing, unlisted, changed or no plain file are Failed and
// named in damaged, as is every entry of SHA256SUMS that is not such an item's
// file (it is never opened). Items the backup did not read stay as the
// manifest says (Failed for "failed", Pending for anything else) and are named
// in unread. False with a reason when the manifest or the sums cannot be read.
struct BackupFolder {
  Manifest manifest;
  std::vector<UnitItem> items;
  std::vector<std::string> damaged;  // "program 005: SHA-256 does not match", "../x: не файл резервной копии"
  std::vector<std::string> unread;   // "program 005: failed"
};
bool ReadBackupFolder(const std::string& folder, BackupFolder& out, std::string& error);

// The damage list as one text: "a; b".
std::string damage_text(const std::vector<std::string>& damaged);

// A backup folder's items for comparing: false with a reason when the folder
// holds no readable manifest or is damaged.
bool LoadBackupItems(const std::string& folder, std::vector<UnitItem>& items, Manifest& m, std::string& error);

struct ItemVerdict {
  std::string name;     // "program 005"
  std::string verdict;  // "same", "differs: ...", "only in unit", "only in backup", "not read: ..."
  bool same = false;
};

// Item by item, the ones empty on both sides left out. aName / bName name the
// sides in the verdicts ("unit", "backup").
std::vector<ItemVerdict> compare_items(const std::vector<UnitItem>& a, const std::vector<UnitItem>& b,
                                       const char* aName, const char* bName);

// The first difference of two items' bytes; "" when they are the same.
std::string item_difference(const UnitItem& a, const UnitItem& b, const char* aName, const char* bName);

}  // namespace kor
