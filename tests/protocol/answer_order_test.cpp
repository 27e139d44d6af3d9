// Whose answer is whose is decided by order, never by timing: for a unit of
// any answer delay, with any one of its answers late by any amount, every
// operation either gives exactly what the unit holds or says it failed, and
// one late answer followed by good ones costs nothing where a retry is allowed.
// Swept over the whole space on virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/file_system.h"
#include "firmware/flashing.h"
#include "firmware/hex_text.h"
#include "link/overlapped.h"
#include "params/param_memory.h"
#include "program/program_frame.h"
#include "program/program_text.h"
#include "sim/correction.h"
#include "sim/firmware.h"
#include "sim/programs.h"
#include "sim/sim_overlapped.h"
#include "support/sim_fixture.h"
#include "support/temp_dir.h"
#include "transfer/correction.h"
#include "transfer/download_title.h"
#include "transfer/program_read.h"
#include "transfer/program_write.h"

namespace kor {
namespace {

// One exchange kind: the operation that meets it, which answer comes late,
// and whether the operation may ask again after it.
struct Kind {
  const char* name;
  int model;        // 461, or 0 for a unit without a version text
  int command;      // byte 4 of the request whose answer is late
  int skip;         // matching answers before it
  bool retried;     // a late answer followed by good ones must still succeed
};

const Kind kKinds[] = {
    {"link check", 461, 0x55, 0, false},
    {"version", 461, 0x0D, 0, true},
    {"header", 461, 0x02, 0, true},
    {"first data block", 461, 0x02, 1, true},
    {"middle data block", 461, 0x02, 2, true},
    {"last data block", 461, 0x02, 3, true},
    {"write acknowledgement", 461, 0x03, 1, false},
    {"page answer", 0, 0x02, 1, false},
    {"page write status", 0, 0x03, 3, false},
    {"parameter memory", 461, 0x04, 0, true},
    {"axis table", 0, 0x04, 0, true},
    {"correction block", 461, 0x08, 1, false},
    {"flashing answer", 461, 0x00, 1, true},
};

// Six lines, three blocks: first, middle and last.
const std::vector<std::string> kLines = {"001:G90", "002:X1.5", "003:Y2", "004:Z3", "005:G91", "006:M30"};

std::string block_text() {
  std::string t = "%ВАЛ\r\n";
  for (const auto& l : kLines) t += l + "\r\n";
  return t;
}

std::string page_text() {
  std::string t;
  char b[40];
  for (int i = 1; i <= 200; ++i) {
    std::snprintf(b, sizeof b, "%03d:X%d.000F100.00\r\n", i, i);
    t += b;
  }
  return t;
}

struct Space {
  bool fast;
  unsigned adapterMs;  // the USB-serial adapter's latency timer
};

class AnswerOrder : public test::SimTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    set_overlapped_driver(&ov);
  }
  void TearDown() override {
    set_overlapped_driver(nullptr);
    SimTest::TearDown();
  }

  // A fresh unit as this kind needs it, behind the adapter.
  void Prepare(const Kind& k, const Space& s, unsigned delayMs) {
    unit.~Unit();
    new (&unit) sim::Unit();
    unit.config().model = k.model;
    unit.config().latencyUs = delayMs * 1000;
    unit.config().emulateWire = true;
    unit.config().adapterLatencyUs = s.adapterMs * 1000;
    // The 16 ms adapter's driver takes no low-latency request; the 1 ms one
    // is what a granted request gives.
    driver.faults = {};
    driver.faults.noLowLatency = s.adapterMs > 1;
    app().fastMode = s.fast;
    app().stopRequested = false;
    rec.messages.clear();
    rec.silent.clear();
    rec.warned.clear();
    rec.prompts.clear();
    auto* store = unit.Find<sim::ProgramStore>();
    store->slot(0, 4) = {"ВАЛ", kLines, {}};
    if (k.model == 0) {
      ProgramImage img = blank_program_image(false, 5);
      const std::string t = page_text();
      parse_program_text(t, img.data(), img.size);
      seal_frames(img.data(), img.size);
      store->slot(0, 4).image.assign(img.data(), img.data() + img.size);
    }
    unit.Find<sim::CorrectionService>()->SetTable(0x0A, 5, 40);
    clock.Advance(5000000);  // whatever the run before left on the line is long gone
  }

  // Runs the operation of this kind; true when it claims success. `got`: what
  // it saved or what the unit now holds, to compare with `want`.
  bool Run(const Kind& k, std::string& got, std::string& want) {
    // One folder for the whole sweep, emptied before each run.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(entry.path());
    std::strcpy(app().dataFolder, dir.path().c_str());
    const std::string sep(1, fsys::kSep);
    got.clear();
    if (k.command == 0x03) {
      const std::string text = k.model ? block_text() : page_text();
      dir.write("in.txt", text);
      std::strcpy(app().selectedFile, dir.file("in.txt").c_str());
      StoreDownloadChoice(6, "ИН");
      WriteProgram();
      auto* store = unit.Find<sim::ProgramStore>();
      if (k.model) {
        for (const auto& l : store->slot(0, 6).lines) got += l + "\r\n";
        for (const auto& l : kLines) want += l + "\r\n";
      } else {
        got.assign(store->slot(0, 6).image.begin(), store->slot(0, 6).image.end());
        ProgramImage img = blank_program_image(false, 7);
        parse_program_text(text, img.data(), img.size);
        seal_frames(img.data(), img.size);
        want.assign(img.data(), img.data() + img.size);
      }
    } else if (k.command == 0x04 && k.model) {
      ReadParameterMemory();
      const std::string file = "kor_parameters" + sep + "kor_eeprom.koreep";
      if (dir.exists(file)) got = dir.read(file);
      want.assign(unit.paramMemory.begin(), unit.paramMemory.end());
      want += unit.VersionAnswer();
    } else if (k.command == 0x08) {
      ReadCorrectionTable(kCorrectionPlus);
      const std::string file = "kor_correction" + sep + "kor_correction+.txt";
      if (dir.exists(file)) got = dir.read(file);
      want = correction_want_;
    } else if (k.command == 0x00) {
      std::vector<int> image(1300);
      for (size_t i = 0; i < image.size(); ++i) image[i] = int((i * 7 + i / 256) & 0xFF);
      dir.write("fw.hex", test::hex_file(image));
      std::strcpy(app().selectedFile, dir.file("fw.hex").c_str());
      testing::internal::CaptureStdout();
      FlashFirmware();
      testing::internal::GetCapturedStdout();
      const auto& flash = unit.Find<sim::FirmwareService>()->flash;
      for (size_t i = 0; i < image.size() && i < flash.size(); ++i) got.push_back(char(flash[i]));
      for (int v : image) want.push_back(char(v));
    } else {
      ReadPrograms(4);
      const std::string file = "kor_programs" + sep + "kor_program_005.txt";
      if (dir.exists(file)) got = dir.read(file);
      want = k.model ? block_text() : page_text();
    }
    bool failed = !rec.silent.empty() || !rec.warned.empty();
    for (const auto& m : rec.messages)
      if (m.icon == Icon::Error || m.icon == Icon::Warning) failed = true;
    return !failed;
  }

  sim::SimOverlappedDriver ov{unit, &driver};
  test::TempDir dir;
  std::string correction_want_;
};

TEST_P(AnswerOrder, ExactOrReportedFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "swept in the native build: the same code, and Wine's file calls make a sweep take an hour";
#endif
  const Kind& k = GetParam();
  const Space spaces[] = {{false, 1}, {false, 16}, {true, 1}, {true, 16}};
  int combinations = 0, wrong = 0, lostRetries = 0, struck = 0, succeeded = 0, workingDelays = 0;
  for (const Space& s : spaces) {
    for (unsigned delay = 0; delay <= 38; delay += 2) {
      // Without the late answer: what the unit holds, and whether this delay
      // works at all behind this adapter.
      Prepare(k, s, delay);
      std::string got, want;
      if (k.command == 0x08) {
        // The table as a clean read saves it.
        correction_want_.clear();
        std::string text;
        int points = 0;
        if (ReadCorrectionText(kCorrectionPlus, text, &points)) correction_want_ = text;
        Prepare(k, s, delay);
      }
      const bool clean = Run(k, got, want) && got == want;
      workingDelays += clean;
      for (unsigned late = 0; late <= 150; late += 2) {
        SCOPED_TRACE(std::string(k.name) + (s.fast ? " fast" : " default") + " adapter " +
                     std::to_string(s.adapterMs) + " ms, delay " + std::to_string(delay) + " ms, late " +
                     std::to_string(late) + " ms");
        Prepare(k, s, delay);
        sim::Fault f;
        f.kind = sim::FaultKind::Late;
        f.command = k.command;
        f.skip = k.skip;
        f.keep = int(late);
        unit.Inject(f);
        got.clear();
        want.clear();
        const bool ok = Run(k, got, want);
        ++combinations;
        struck += unit.PendingFaults() == 0;
        succeeded += ok;
        if (ok && got != want) {
          ++wrong;
          ADD_FAILURE() << "a different result reported as success";
        }
        // A failure claims nothing: no file of it, or only the exact one.
        if (!ok && !got.empty() && got != want && k.command != 0x03 && k.command != 0x00) {
          ++wrong;
          ADD_FAILURE() << "a failed read left a wrong file";
        }
        if (k.retried && clean && !ok) {
          ++lostRetries;
          ADD_FAILURE() << "one late answer followed by good ones failed: " << rec.MessageTexts().size()
                        << " messages, silent " << (rec.silent.empty() ? "" : rec.silent[0]);
        }
      }
    }
  }
  std::printf("%s: %d combinations (%d delays that work, %d struck, %d succeeded), %d wrong, %d lost retries\n", k.name,
              combinations, workingDelays, struck, succeeded, wrong, lostRetries);
  // Wherever the unit works at all, the sweep reaches the late answer.
  EXPECT_GT(workingDelays, 0);
  EXPECT_GE(struck, workingDelays * 76);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AnswerOrder, ::testing::ValuesIn(kKinds), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (c == ' ') c = '_';
  return n;
});

}  // namespace
}  // namespace kor
