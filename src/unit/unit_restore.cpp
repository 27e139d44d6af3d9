/*
 * Plans and runs the restore of a backup folder onto the unit. PlanRestore reads the folder,
 * refuses with a shown message when it is damaged or incomplete (unless the choice is partial),
 * and collects the Held items of the chosen kinds. RestoreUnit first takes a fresh backup of the
 * unit and refuses on an incomplete backup or a protocol mismatch. It then writes each planned
 * item through WriteItem, which writes it and reads it back, and finally lists slots that hold a
 * program now but were empty in the backup. restore_overview names the planned items for display.
 */
#include "unit/unit_restore.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/file_system.h"
#include "app/operator.h"
#include "params/param_memory.h"
#include "program/program_text.h"
#include "transfer/download_title.h"
#include "transfer/program_write.h"
#include "unit/sha256.h"
#include "unit/unit_check.h"
#include "unit/unit_compare.h"

namespace kor {


// plan.toWrite points into plan.items, so a copy of the plan still points at the original's items.
bool PlanRestore(const std::string& folder, const RestoreChoice& choice, RestorePlan& plan) {
  plan = RestorePlan{};
  // The absolute path is used when it can be made, and otherwise the folder as given.
  if (!fsys::absolute_path(folder.c_str(), plan.folder)) plan.folder = folder;
  auto refuse = [](const std::string& why) {
    ShowMessage(("Восстановление не начато: " + why).c_str(), Icon::Error);
    return false;
  };
  BackupFolder f;
  std::string error;
  if (!ReadBackupFolder(plan.folder, f, error)) return refuse(error);
  plan.manifest = std::move(f.manifest);
  plan.items = std::move(f.items);
  plan.damaged = std::move(f.damaged);
  plan.unread = std::move(f.unread);
  // Items the folder left Pending become Failed, so they can never be chosen for writing.
  for (UnitItem& i : plan.items)
    if (i.state == ItemState::Pending) i.state = ItemState::Failed;

  // A partial restore skips the damage and completeness checks. Either way, only Held items are
  // written.
  if (!choice.partial) {
    if (!plan.damaged.empty()) return refuse("резервная копия повреждена (" + damage_text(plan.damaged) + ")");
    if (!plan.manifest.complete || !plan.unread.empty()) {
      std::string list;
      for (const std::string& d : plan.unread) list += (list.empty() ? "" : "; ") + d;
      // With nothing listed as unread, the message says that complete=1 is missing.
      return refuse("резервная копия не завершена (" + (list.empty() ? std::string("нет complete=1") : list) + ")");
    }
  }
  for (const UnitItem& i : plan.items) {
    if (i.state != ItemState::Held) continue;
    // Correction tables are never written, even when they are Held.
    const bool wanted = (i.kind == ItemKind::Program && choice.programs) ||
                        (i.kind == ItemKind::Subprogram && choice.subprograms) ||
                        (i.kind == ItemKind::Parameters && choice.params);
    if (wanted) plan.toWrite.push_back(&i);
  }
  // This also refuses when the choice selects no kind at all.
  if (plan.toWrite.empty()) return refuse("в резервной копии нечего записывать");
  return true;
}

// Programs 1 and 5 plus the parameters give "программы 1, 5; параметры".
std::string restore_overview(const RestorePlan& plan) {
  std::string programs, subprograms, params;
  for (const UnitItem* i : plan.toWrite) {
    const std::string n = std::to_string(i->slot + 1);
    if (i->kind == ItemKind::Program) programs += (programs.empty() ? "" : ", ") + n;
    else if (i->kind == ItemKind::Subprogram) subprograms += (subprograms.empty() ? "" : ", ") + n;
    else if (i->kind == ItemKind::Parameters) params = "параметры";
  }
  std::string out;
  if (!programs.empty()) out += "программы " + programs;
  if (!subprograms.empty()) out += std::string(out.empty() ? "" : "; ") + "подпрограммы " + subprograms;
  if (!params.empty()) out += std::string(out.empty() ? "" : "; ") + params;
  return out;
}

namespace {

// A block write leaves out every line holding "%" but a title line first: a
// restore would drop that line. 0 when there is none.
size_t line_left_out(const std::string& text) {
  // Returns the 1-based number of the first line holding '%' that is not a first line starting
  // with '%'. For "%T", "G1", "X%" the result is 3.
  const std::vector<std::string> lines = split_text_lines(text);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find('%') != std::string::npos && !(i == 0 && lines[i].front() == '%')) return i + 1;
  return 0;
}

// One item written, from the bytes the plan checked, through the write command
// of its kind and read back.
RestoreRow WriteItem(const RestorePlan& plan, const UnitItem& item, ProgramProtocol protocol) {
  RestoreRow row;
  row.name = item_name(item);
  row.verified = "-";
  AppState& a = app();
  // For block-protocol slots, a line the write would drop fails the item before anything is sent.
  if (is_slot(item) && protocol == ProgramProtocol::Block) {
    if (const size_t n = line_left_out(item.bytes)) {
      row.written = "failed: line " + std::to_string(n) + " holds \"%\", which a write leaves out; not sent";
      return row;
    }
  }
  // The write names its file in its messages.
  const std::string path = fsys::join(plan.folder, item_file(item));
  // The path is copied into selectedFile, truncated to the buffer's size if it is longer.
  std::snprintf(a.selectedFile, sizeof a.selectedFile, "%s", path.c_str());
  std::string problems;
  {
    // Any error or warning reported during the write marks the row failed, and verification is
    // skipped.
    ItemOperator scope(op(), row.name);
    if (item.kind == ItemKind::Parameters) {
      a.kind = DataKind::Parameters;
      WriteParametersFrom(std::vector<uint8_t>(item.bytes.begin(), item.bytes.end()));
    } else {
      // The title it had: block units keep it as the "%" first line; a page
      // unit gives none back, so it takes the file's name as a write does.
      const std::string name = fsys::file_name(path);
      // A block unit passes an empty name, so the title comes from the text alone. A page unit
      // falls back to the file name.
      const std::string title = ProposedTitleOf(item.bytes, protocol == ProgramProtocol::Block ? "" : name.c_str());
      // The slot and title are stored before WriteProgramText, which is the call that sends the
      // text.
      StoreDownloadChoice(item.slot, title.c_str());
      a.kind = item.kind == ItemKind::Program ? DataKind::Program : DataKind::Subprogram;
      WriteProgramText(slot_kind(item), item.bytes);
    }
    problems = scope.problems();
  }
  if (!problems.empty()) {
    row.written = "failed: " + problems;
    return row;
  }
  row.written = "written";
  {
    ItemOperator scope(op(), row.name + " проверка");
    // The parameters are compared against the image built from the stored bytes, and slots through
    // VerifyRestoredSlot.
    const bool same = item.kind == ItemKind::Parameters
                          ? VerifyParameterWrite([&] {
                              const ParameterImage img = make_parameter_image(
                                  std::vector<uint8_t>(item.bytes.begin(), item.bytes.end()));
                              return std::string(img.begin(), img.end());
                            }())
                          : VerifyRestoredSlot(item);
    row.ok = same;
    const std::string p = scope.problems();
    const std::string prefix = "Проверка после записи не прошла: ";
    // A problem text that starts with the verify prefix is shown without that prefix.
    row.verified = same ? "verified" : (p.rfind(prefix, 0) == 0 ? p.substr(prefix.size()) : p);
  }
  return row;
}

}  // namespace

bool RestoreUnit(const RestorePlan& plan, RestoreResult& out, const ItemDone& backupItemDone) {
  out = RestoreResult{};
  // Nothing is written before a fresh backup of the unit succeeds. Its result is kept in
  // out.fresh.
  if (!BackupUnit("", out.fresh, backupItemDone)) return false;
  if (!out.fresh.complete) {
    ShowMessage(("Восстановление не начато: свежая резервная копия не завершена (" + out.fresh.folder + ")").c_str(),
                Icon::Error);
    return false;
  }
  // The backup's protocol name must match the fresh one. A manifest without a protocol fact
  // compares as "".
  const std::string was = plan.manifest.facts.count("protocol") ? plan.manifest.facts.at("protocol") : "";
  if (was != protocol_name(out.fresh.facts.protocol)) {
    ShowMessage(("Восстановление не начато: копия с КОР другого поколения (" + was + ", а КОР " +
                 protocol_name(out.fresh.facts.protocol) + ")")
                    .c_str(),
                Icon::Error);
    return false;
  }
  out.ok = true;
  // Writing goes on after a failed row, and out.ok is true only if every row is ok.
  for (const UnitItem* i : plan.toWrite) {
    out.rows.push_back(WriteItem(plan, *i, out.fresh.facts.protocol));
    out.ok = out.ok && out.rows.back().ok;
  }
  // The unit has no erase: a program the backup lacks stays where it is.
  for (const UnitItem& now : out.fresh.items) {
    // Only slots that are Held now and whose backup entry is Empty are listed. Slots that failed
    // to read in either backup are not listed.
    if (!is_slot(now) || now.state != ItemState::Held) continue;
    for (const UnitItem& then : plan.items)
      if (item_key(then) == item_key(now) && then.state == ItemState::Empty) out.left.push_back(item_name(now));
  }
  return out.ok;
}

}  // namespace kor
