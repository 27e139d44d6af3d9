/*
 * Makes a backup folder of the unit and reports it in one line. BackupUnit takes or picks the
 * folder and creates it, then lets ReadUnit drive the run while its save callback writes each held
 * item to disk at once and records its SHA-256. Afterwards it counts the item states and writes
 * the sums file and then the manifest, in that order. default_backup_folder names a fresh
 * time-stamped folder under the data folder, and backup_summary_line turns the filled
 * BackupSummary into a report line.
 */
#include "unit/unit_backup.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/file_ls.h"
#include "app/file_system.h"
#include "app/operator.h"
#include "app/timing.h"
#include "app/version.h"
#include "protocol/clock.h"
#include "unit/sha256.h"

namespace kor {

namespace {

// A manifest value on one line, whatever the unit sent.
std::string one_line(const std::string& s) {
  std::string out = s;
  // Every byte below 0x20, CR and LF included, becomes '?', so a value the unit sends cannot split
  // the manifest into extra lines.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return out;
}

std::string port_text() {
  const AppState& a = app();
  // A set port path wins; otherwise the port number gives a name such as COM3.
  if (a.portPath[0]) return a.portPath;
  return "COM" + std::to_string(a.comPort);
}

}  // namespace

std::string default_backup_folder() {
  const LocalDateTime t = local_now();
  char name[64];
  std::snprintf(name, sizeof name, "unit_%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  const std::string base = fsys::join(app().dataFolder, kBackupFolder);
  std::string p = fsys::join(base, name);
  // With the plain name taken, name(1), name(2) and so on are tried up to 255; if all exist, the
  // last one tried is returned.
  for (int n = 1; n <= 255 && fsys::exists(p.c_str()); ++n)
    p = fsys::join(base, std::string(name) + "(" + std::to_string(n) + ")");
  return p;
}

bool BackupUnit(const std::string& folder, BackupSummary& out, const ItemDone& done) {
  out = BackupSummary{};
  const uint64_t start = timing().NowUs();
  const std::string given = folder.empty() ? default_backup_folder() : folder;
  std::string dir;
  if (!fsys::absolute_path(given.c_str(), dir)) dir = given;
  out.folder = dir;
  // Any existing entry, folder or file, refuses the backup, so no earlier backup is ever written
  // into.
  if (fsys::entry_at(dir.c_str()) != fsys::Entry::Missing) {
    ShowMessage(("Папка уже существует: " + out.folder).c_str(), Icon::Error);
    return false;
  }
  const std::string parent = fsys::parent_folder(dir);
  // The parent chain is made first without checking; make_dir then creates the last level, and
  // only its result decides.
  fsys::make_dirs(parent.c_str());
  if (!fsys::make_dir(dir.c_str())) {
    ShowMessage(("Не удалось создать папку " + out.folder).c_str(), Icon::Error);
    return false;
  }
  fsys::flush_folder(parent.c_str());  // the folder itself outlives a crash

  std::vector<std::pair<std::string, std::string>> sums;
  bool written = true;
  // Each item goes to disk as soon as it is read: a run cut short keeps what it had.
  auto save = [&](int k, int n, const UnitItem& item) {
    if (item.state == ItemState::Held) {
      const std::string rel = item_file(item);
      const std::string at = fsys::join(dir, rel);
      fsys::make_dirs(fsys::parent_folder(at).c_str());
      if (write_file(at, item.bytes)) {
        sums.emplace_back(rel, sha256_hex(item.bytes.data(), item.bytes.size()));
        out.bytes += item.bytes.size();
      } else {
        ShowMessage(("Не удалось записать файл " + at).c_str(), Icon::Error);
        written = false;
      }
    }
    return (!done || done(k, n, item)) && written;
  };
  const bool ran = ReadUnit(out.items, out.facts, {}, save, &out.stopped);
  if (out.items.empty()) {
    // The unit was never reached: no folder that looks like a backup.
    fsys::remove_dir(dir.c_str());
    out.unreached = true;
    return false;
  }

  for (const UnitItem& i : out.items) {
    if (i.state == ItemState::Held) ++out.held;
    else if (i.state == ItemState::Empty) ++out.empty;
    else ++out.failed;
  }
  // A sum that came back empty also counts as a lost write.
  for (const auto& [rel, hash] : sums)
    if (hash.empty()) written = false;
  // A stopped read, a lost write or one failed item leaves complete false, yet the function still
  // returns true: the caller reads out.complete.
  out.complete = ran && written && out.failed == 0;

  Manifest m;
  const LocalDateTime t = local_now();
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  char version[16];
  std::snprintf(version, sizeof version, "%d.%d.%03d", version_major(), version_minor(), version_build());
  m.facts = {{"date", date},
             {"korsync", version},
             {"port", one_line(port_text())},
             {"speed", std::to_string(app().speed)},
             {"version", one_line(out.facts.version)},
             {"model", std::to_string(out.facts.model)},
             {"protocol", protocol_name(out.facts.protocol)}};
  m.complete = out.complete;
  // Each item went to the disk with its folder; the sums bring the backup
  // folder's own entries there too.
  const bool sumsOk = write_file(fsys::join(dir, kSumsName), sums_text(sums));
  // The manifest last: complete=1 is its last line, so it stands only when all before it is on disk.
  const bool manifestOk = sumsOk && write_file(fsys::join(dir, kManifestName), manifest_text(m, out.items));
  // When the sums file cannot be written, the manifest is not written either, so the folder has no
  // manifest.
  if (!manifestOk) {
    ShowMessage(("Не удалось записать " + fsys::join(dir, kManifestName)).c_str(), Icon::Error);
    out.complete = false;
  }
  out.seconds = double(timing().NowUs() - start) / 1e6;
  return true;
}

// Only held items are counted by kind, e.g. 5 programs, 4 subprograms, parameters and 2 tables
// held plus 1 empty slot give "13 items: 5 programs, 4 subprograms, params, 2 correction tables, 1
// empty, 0 failed; ...".
std::string backup_summary_line(const BackupSummary& s) {
  int programs = 0, subprograms = 0, params = 0, tables = 0;
  for (const UnitItem& i : s.items) {
    if (i.state != ItemState::Held) continue;
    switch (i.kind) {
      case ItemKind::Program: ++programs; break;
      case ItemKind::Subprogram: ++subprograms; break;
      case ItemKind::Parameters: ++params; break;
      case ItemKind::Correction: ++tables; break;
    }
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "%d items: %d programs, %d subprograms, %s, %d correction tables, %d empty, %d failed; %llu bytes in %.1f s",
                int(s.items.size()), programs, subprograms, params ? "params" : "no params", tables, s.empty, s.failed,
                static_cast<unsigned long long>(s.bytes), s.seconds);
  return line;
}

}  // namespace kor
