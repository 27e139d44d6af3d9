/*
 * Checks how two snapshots (maps from a unit's relative file paths to their contents) are compared
 * and described. `base` builds one backup whose `backup.ini` comes from `manifest`; each case
 * edits a fresh copy and expects `snapshot_changes` to name the edits. `commit_subject` and
 * `commit_message` turn those names into commit text. `snapshot_identity` reads a unit's identity
 * from the manifest and parameter memory, and `cross_wiring_text` words the mismatch between two
 * identities.
 */
#include "fleet/snapshot.h"

#include <gtest/gtest.h>

namespace kor::fleet {
namespace {

// Only the date, port, version and slot 5's state vary, so a case can alter one manifest fact and
// leave the rest equal.
std::string manifest(const std::string& date, const std::string& port, const std::string& version,
                     const char* slot5 = "program") {
  return "[backup]\ndate=" + date + "\nkorsync=0.0.004\nport=" + port + "\nspeed=200000\nversion=" + version +
         "\nmodel=461\nprotocol=block\n[items]\nprogram_001=program\nprogram_005=" + slot5 +
         "\nparams=read\n[result]\nitems=3\nread=3\nfailed=0\ncomplete=1\n";
}

Snapshot base() {
  return {{"backup.ini", manifest("2026-12-01 10:00:00", "/dev/pts/1", "461 v1.07")},
          {"SHA256SUMS", "sums"},
          {"params.txt", "view"},
          {"kor_programs/kor_program_001.txt", "%ONE\r\n"},
          {"kor_programs/kor_program_005.txt", "%FIVE\r\n"},
          {"kor_parameters/kor_eeprom.koreep", std::string(4096, '\x1A')},
          {"kor_correction/kor_correction+.txt", "table"}};
}

TEST(Snapshot, ChangesAreNamedAsThePersonSeesThem) {
  struct Case {
    const char* what;
    void (*change)(Snapshot&);
    std::vector<std::string> changes;
  } cases[] = {
      {"a later run on another port", [](Snapshot& s) {
         // Date, port, checksums and the parameter view all differ here, yet no change is
         // expected, so none of them counts as a change.
         s["backup.ini"] = manifest("2026-12-02 02:30:00", "/dev/ttyUSB4", "461 v1.07");
         s["SHA256SUMS"] = "other";
         s["params.txt"] = "other";
       }, {}},
      {"one program", [](Snapshot& s) { s["kor_programs/kor_program_005.txt"] = "%FIVE\r\n001:G91\r\n"; },
       {"program 005"}},
      {"a slot emptied", [](Snapshot& s) {
         s.erase("kor_programs/kor_program_005.txt");
         // Removing the file alone is not the whole case: the manifest also records slot 5 as
         // "empty", and the pair is reported as "program 005".
         s["backup.ini"] = manifest("2026-12-01 10:00:00", "/dev/pts/1", "461 v1.07", "empty");
       }, {"program 005"}},
      {"several items, in order", [](Snapshot& s) {
         s["kor_subprograms/kor_subprogram_012.txt"] = "%SUB\r\n";
         s["kor_correction/kor_correction+.txt"] = "other";
         // Two changed bytes give "parameters (2)", a count of changed bytes rather than of edits.
         s["kor_parameters/kor_eeprom.koreep"][176] = '\x05';
         s["kor_parameters/kor_eeprom.koreep"][177] = '\x05';
         // This edit comes last but is listed first: the expected order is programs, subprograms,
         // parameters, correction, not the order of editing.
         s["kor_programs/kor_program_005.txt"] = "x";
       }, {"program 005", "subprogram 012", "parameters (2)", "correction +"}},
      {"the unit's version", [](Snapshot& s) {
         s["backup.ini"] = manifest("2026-12-01 10:00:00", "/dev/pts/1", "461 v2.15");
       }, {"unit facts"}},
  };
  for (const Case& c : cases) {
    Snapshot after = base();
    c.change(after);
    // Each call to `base()` builds a new snapshot, so the edit touches only `after`.
    EXPECT_EQ(snapshot_changes(base(), after), c.changes) << c.what;
  }
  // Nothing before: every item is new.
  EXPECT_FALSE(snapshot_changes({}, base()).empty());
  // An erased memory, which the parameter view refuses, still has its changes counted.
  Snapshot erased = base(), written = base();
  // The chained assignment gives both snapshots the same 4096 bytes of 0xFF before one byte is
  // made to differ.
  erased["kor_parameters/kor_eeprom.koreep"] = written["kor_parameters/kor_eeprom.koreep"] = std::string(4096, '\xFF');
  written["kor_parameters/kor_eeprom.koreep"][176] = '\x05';
  EXPECT_EQ(snapshot_changes(erased, written), std::vector<std::string>{"parameters (1)"});
}

TEST(Snapshot, SubjectAndMessage) {
  EXPECT_EQ(commit_subject("lathe-1", {"program 005", "subprogram 012", "parameters (3)"}, false),
            "unit lathe-1: program 005, subprogram 012, parameters (3) changed");
  // When the flag is true, the subject is "first backup" whatever changes are listed.
  EXPECT_EQ(commit_subject("lathe-1", {"program 005"}, true), "unit lathe-1: first backup");
  EXPECT_EQ(commit_message("unit a: first backup", {"a", "AJ02WA8P", "/dev/ttyUSB0", "461 v1.07", "0.0.4"}),
            "unit a: first backup\n\nUnit: a\nAdapter: AJ02WA8P\nPort: /dev/ttyUSB0\nUnit-Version: 461 v1.07\n"
            "KorSync: 0.0.4\n");
}

TEST(Snapshot, IdentityAndTheCrossWiringText) {
  UnitIdentity was, now;
  ASSERT_TRUE(snapshot_identity(base(), was));
  Snapshot other = base();
  // With an empty version, the expected text below describes this identity as "461 block", taken
  // from the manifest's model and protocol.
  other["backup.ini"] = manifest("x", "y", "");
  ASSERT_TRUE(snapshot_identity(other, now));
  EXPECT_FALSE(now == was);
  // `true` words the device as an adapter ("адаптер") and `false` as a port ("порт"). The first
  // identity is the one shown, and the second follows "было".
  EXPECT_EQ(cross_wiring_text("AJ02WA8P", true, now, was),
            "адаптер AJ02WA8P отвечает как другой КОР (461 block, было 461 v1.07)");
  EXPECT_EQ(cross_wiring_text("/dev/pts/3", false, was, now),
            "порт /dev/pts/3 отвечает как другой КОР (461 v1.07, было 461 block)");

  // Same model and version, another axis table: channel 1 measures axis 4 in format 3.
  Snapshot rewired = base();
  std::string& mem = rewired["kor_parameters/kor_eeprom.koreep"];
  // These three bytes change only the second of the ten "26:20" entries, which becomes "4:3".
  mem[1] = 4;
  mem[28 + 32] = char(0x80);
  mem[29 + 32] = 1;
  ASSERT_TRUE(snapshot_identity(rewired, now));
  EXPECT_FALSE(now == was);
  EXPECT_EQ(cross_wiring_text("AJ02WA8P", true, now, was),
            "адаптер AJ02WA8P отвечает как другой КОР (таблица осей 26:20 4:3 26:20 26:20 26:20 26:20 26:20 26:20 "
            "26:20 26:20, было 26:20 26:20 26:20 26:20 26:20 26:20 26:20 26:20 26:20 26:20)");
  // Other parameters leave the identity as it was.
  Snapshot tuned = base();
  // This is the byte the changes test counts as a parameter change, yet it leaves the identity
  // equal.
  tuned["kor_parameters/kor_eeprom.koreep"][176] = 5;
  ASSERT_TRUE(snapshot_identity(tuned, now));
  EXPECT_TRUE(now == was);
}

}  // namespace
}  // namespace kor::fleet
