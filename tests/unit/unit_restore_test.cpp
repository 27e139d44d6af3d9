/*
 * Tests restoring a simulated unit from a backup folder. Each test fills the unit, backs it up,
 * changes the unit or the folder, then plans a restore. Planning checks the folder and fixes what
 * will be sent. The restore itself sends the items, and the tests check the written slots, the
 * parameter memory, the per-item rows and the error messages. The last test compares a loaded
 * backup with a fresh read of the unit.
 */
#include "unit/unit_restore.h"

#include <gtest/gtest.h>

#include "unit/sha256.h"
#include "unit/unit_compare.h"
#include "unit_fixture.h"

namespace kor {
namespace {

// Fixture helpers shared by the tests below.
class Restore : public test::UnitTest {
 protected:
  // Backs the unit up into folder b1 and returns that path; the backup must finish complete.
  std::string Backup() {
    BackupSummary s;
    EXPECT_TRUE(BackupUnit(dir.file("b1"), s));
    EXPECT_TRUE(s.complete);
    return dir.file("b1");
  }
  // Collects the text of Error-icon messages only, so other kinds of message do not fail the
  // comparisons.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& m : rec.messages)
      if (m.icon == Icon::Error) out.push_back(m.text);
    return out;
  }
};

TEST_F(Restore, PutsBackWhatChangedWithItsTitleAndListsWhatItCannotErase) {
  Fill(false);
  // The empty title is cleared before the backup, so restoring slot 19 must bring back an empty
  // title.
  store->slot(0, 19).title = "";  // a program without a title stays without one
  const std::string b = Backup();
  const sim::StoredProgram five = store->slot(0, 4), twenty = store->slot(0, 19);
  Put(0, 4, "001:M30\r\n", "OTHER");
  // Slot 7 holds nothing in the backup, so restore cannot erase it and reports it in r.left as
  // program 008; slot indexes are zero-based and names one-based.
  Put(0, 7, "001:M30\r\n", "NEW");  // not in the backup
  unit.paramMemory[176] = 5;
  // The backup holds the sample parameter memory, so restore must undo the change at offset 176.
  const std::vector<uint8_t> params = sim::sample_parameter_memory();

  RestorePlan plan;
  ASSERT_TRUE(PlanRestore(b, {}, plan));
  EXPECT_EQ(restore_overview(plan), "программы 1, 5, 20; подпрограммы 1, 50; параметры");
  RestoreResult r;
  EXPECT_TRUE(RestoreUnit(plan, r));
  EXPECT_TRUE(r.fresh.complete);
  // Six rows: the three programs, the two subprograms and the parameters from the overview.
  ASSERT_EQ(r.rows.size(), 6u);
  for (const RestoreRow& row : r.rows) EXPECT_EQ(row.written + ", " + row.verified, "written, verified") << row.name;
  EXPECT_EQ(store->slot(0, 4).title, five.title);
  EXPECT_EQ(store->slot(0, 4).lines, five.lines);
  EXPECT_EQ(store->slot(0, 19).title, "");
  EXPECT_EQ(store->slot(0, 19).lines, twenty.lines);
  EXPECT_EQ(unit.paramMemory, params);
  EXPECT_EQ(r.left, std::vector<std::string>{"program 008"});
  EXPECT_TRUE(Errors().empty());
}

// The plan keeps the bytes it verified, so edits to the folder after planning must never reach the
// unit.
TEST_F(Restore, SendsTheBytesItCheckedNotTheFilesAsTheyAreLater) {
  Fill(false);
  const std::string b = Backup();
  const sim::StoredProgram five = store->slot(0, 4);
  const std::vector<uint8_t> params = unit.paramMemory;
  Put(0, 4, "001:M30\r\n", "OTHER");
  unit.paramMemory[176] = 5;
  RestorePlan plan;
  ASSERT_TRUE(PlanRestore(b, {}, plan));
  // Changed on disk while the question waits and the fresh backup runs.
  dir.write("b1/kor_programs/kor_program_005.txt", "%EVIL\r\n001:M2\r\n");
  std::string memory = dir.read("b1/kor_parameters/kor_eeprom.koreep");
  // Changes one byte of the saved parameter memory while its checksum stays unchanged.
  memory[176] = 0x40;
  dir.write("b1/kor_parameters/kor_eeprom.koreep", memory);
  RestoreResult r;
  EXPECT_TRUE(RestoreUnit(plan, r));
  EXPECT_EQ(store->slot(0, 4).title, five.title);
  EXPECT_EQ(store->slot(0, 4).lines, five.lines);
  EXPECT_EQ(unit.paramMemory, params);
}

// With Fill(true) the unit names each restored program after its backup file.
TEST_F(Restore, PageUnitNamesEachProgramAfterItsFile) {
  Fill(true);
  const std::string b = Backup();
  RestoreChoice only;
  only.subprograms = only.params = false;
  RestorePlan plan;
  ASSERT_TRUE(PlanRestore(b, only, plan));
  EXPECT_EQ(restore_overview(plan), "программы 1, 5, 20");
  RestoreResult r;
  EXPECT_TRUE(RestoreUnit(plan, r)) << (r.rows.empty() ? "" : r.rows[0].verified);
  EXPECT_EQ(store->slot(0, 4).title, "kor_program_005.txt");
  // One closing per restored program: the overview lists three.
  EXPECT_EQ(store->closings, 3);
}

// Each case damages the folder, expects planning to fail with exactly one error and no frames
// sent, then puts the files back.
TEST_F(Restore, RefusesADamagedOrIncompleteFolderBeforeAnyFrame) {
  Fill(false);
  const std::string b = Backup();
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* error;
  } cases[] = {
      {"one byte changed",
       [&] {
         std::string t = dir.read("b1/kor_programs/kor_program_020.txt");
         // Flips the lowest bit of the fourth byte, so the stored sum no longer matches.
         t[3] ^= 1;
         dir.write("b1/kor_programs/kor_program_020.txt", t);
       },
       "Восстановление не начато: резервная копия повреждена (program 020: SHA-256 does not match)"},
      {"a file gone", [&] { std::remove(dir.file("b1/kor_programs/kor_program_020.txt").c_str()); },
       "Восстановление не начато: резервная копия повреждена (program 020: file missing)"},
      {"not complete",
       [&] {
         std::string ini = dir.read("b1/backup.ini");
         // Drops the last 11 characters, the length of "complete=1\n", and appends a not-complete
         // flag instead.
         dir.write("b1/backup.ini", ini.substr(0, ini.size() - 11) + "complete=0\n");
       },
       "Восстановление не начато: резервная копия не завершена (нет complete=1)"},
      // Its sum is right: only the size gives it away, and it is never read.
      {"larger than a program can be",
       [&] {
         // One byte over 64 KiB.
         const std::string big(64 * 1024 + 1, 'G');
         dir.write("b1/kor_programs/kor_program_020.txt", big);
         std::string sums = dir.read("b1/SHA256SUMS");
         const size_t at = sums.find("  kor_programs/kor_program_020.txt");
         // The hex digest is the 64 characters before the two spaces and the name; replacing it
         // makes the sum match the oversized file.
         sums.replace(at - 64, 64, sha256_hex(big.data(), big.size()));
         dir.write("b1/SHA256SUMS", sums);
       },
       "Восстановление не начато: резервная копия повреждена (kor_programs/kor_program_020.txt: не файл "
       "резервной копии)"},
      {"a name that is no item's file",
       [&] {
         // Adds a sum line for a name that belongs to no item, so the name alone is what gets
         // rejected.
         dir.write("b1/SHA256SUMS", dir.read("b1/SHA256SUMS") + std::string(64, '0') + "  kor_programs/x.txt\n");
       },
       "Восстановление не начато: резервная копия повреждена (kor_programs/x.txt: не файл резервной копии)"},
  };
  // Keeps the untouched files so every case starts from an intact folder.
  const std::string ini = dir.read("b1/backup.ini");
  const std::string sums = dir.read("b1/SHA256SUMS");
  const std::string prog = dir.read("b1/kor_programs/kor_program_020.txt");
  for (const Case& c : cases) {
    c.spoil();
    // Clears frames and messages so each case is judged on its own output.
    unit.ClearFrames();
    rec.messages.clear();
    RestorePlan plan;
    EXPECT_FALSE(PlanRestore(b, {}, plan)) << c.what;
    EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << c.what;
    EXPECT_TRUE(frames().empty());
    dir.write("b1/backup.ini", ini);
    dir.write("b1/SHA256SUMS", sums);
    // Rewriting the program also brings back the file that the removal case deleted.
    dir.write("b1/kor_programs/kor_program_020.txt", prog);
  }
}

// A backup cut short by an injected fault is refused by default. With partial set, planning keeps
// every intact item and leaves out program 5.
TEST_F(Restore, PartialTakesTheIntactItemsOfACutBackup) {
  Fill(false);
  sim::Fault f;
  ASSERT_TRUE(sim::parse_fault("cut:02:1:3::p5", f));
  unit.Inject(f);
  BackupSummary s;
  ASSERT_TRUE(BackupUnit(dir.file("cut"), s));
  ASSERT_FALSE(s.complete);
  RestorePlan plan;
  EXPECT_FALSE(PlanRestore(dir.file("cut"), {}, plan));
  EXPECT_EQ(Errors(), std::vector<std::string>{
                          "Восстановление не начато: резервная копия не завершена (program 005: failed)"});
  RestoreChoice partial;
  partial.partial = true;
  ASSERT_TRUE(PlanRestore(dir.file("cut"), partial, plan));
  EXPECT_EQ(restore_overview(plan), "программы 1, 20; подпрограммы 1, 50; параметры");
}

TEST_F(Restore, CompareListsExactlyTheChangedItems) {
  Fill(false);
  const std::string b = Backup();
  Put(0, 4, "001:M30\r\n", "OTHER");
  Put(1, 2, "001:M30\r\n", "");
  // Emptying the slot makes subprogram 050 exist only in the backup.
  store->slot(1, 49) = {};
  unit.paramMemory[9] = 1;
  std::vector<UnitItem> saved, live;
  Manifest m;
  std::string error;
  ASSERT_TRUE(LoadBackupItems(b, saved, m, error)) << error;
  UnitFacts facts;
  ASSERT_TRUE(ReadUnit(live, facts, {}, {}));
  std::vector<std::string> lines;
  // Only differing items are kept. Unchanged items must produce no line, so the list has exactly
  // four entries.
  for (const ItemVerdict& v : compare_items(live, saved, "unit", "backup"))
    if (!v.same) lines.push_back(v.name + ": " + v.verdict);
  const std::vector<std::string> want = {
      "program 005: differs: line 1: unit \"%OTHER\" backup \"%ВАЛ 5\"",
      "subprogram 003: only in unit",
      "subprogram 050: only in backup",
      "params: differs: offset 9 (0x009): unit 0x01 backup 0x00, Канал P2.0: Режим работы",
  };
  EXPECT_EQ(lines, want);
}

}  // namespace
}  // namespace kor
