// An answer that comes late must never be taken for the answer of a later
// request: whatever the line does, what is saved or written is what the unit
// holds, or the operation fails as it would without the late answer.
#include <gtest/gtest.h>

#include <string>

#include "app/app_state.h"
#include "app/file_system.h"
#include "link/rs232.h"
#include "params/param_memory.h"
#include "program_fixture.h"
#include "protocol/transactions.h"
#include "transfer/download_title.h"
#include "transfer/program_read.h"
#include "transfer/program_write.h"

namespace kor {
namespace {

class LateAnswer : public test::ProgramTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    app().fastMode = GetParam();
  }
  // What the adapter may add: the simulated driver grants fast mode's
  // low-latency request (1 ms); by default the FTDI timer holds 16 ms.
  int grace() const { return GetParam() ? 1 : 16; }
  // The operator's next command comes long after whatever was late.
  void Later() { clock.Advance(2000000); }
  void Late(const std::string& fault) {
    sim::Fault f;
    ASSERT_TRUE(sim::parse_fault(fault, f)) << fault;
    unit.Inject(f);
  }
  static std::string text_of(const std::string& title, const std::vector<std::string>& lines) {
    std::string t = "%" + title + "\r\n";
    for (const auto& l : lines) t += l + "\r\n";
    return t;
  }
  // Eight distinct lines, so a shifted block shows.
  static std::vector<std::string> eight() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 8; ++i) lines.push_back((i < 10 ? "00" : "0") + std::to_string(i) + ":X" + std::to_string(i));
    return lines;
  }
};

TEST_P(LateAnswer, BlockReadGetsTheExactProgram) {
  BlockUnit();
  for (int late : {45, 60, 75}) {
    SCOPED_TRACE(late);
    test::TempDir folder;
    std::strcpy(app().dataFolder, folder.path().c_str());
    rec.messages.clear();
    rec.silent.clear();
    store->slot(0, 4) = {"ВАЛ", eight(), {}};
    // The header goes through; the first data block's answer comes late.
    Late(("late:02:1:1:" + std::to_string(late)).c_str());
    ReadPrograms(4);
    EXPECT_EQ(unit.PendingFaults(), 0u);
    EXPECT_TRUE(rec.silent.empty()) << rec.silent[0];
    EXPECT_EQ(folder.read(program_file(5)), text_of("ВАЛ", eight()));
  }
}

TEST_P(LateAnswer, LateHeaderInAnAllReadReadsEverySlot) {
  BlockUnit();
  for (int i : {0, 2, 3}) store->slot(0, i) = {"P" + std::to_string(i + 1), eight(), {}};
  Late("late:02:0:1:60:p3");
  ReadPrograms(20);
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"загрузка программ завершена"});
  for (int i : {0, 2, 3}) EXPECT_EQ(dir.read(program_file(i + 1)), text_of("P" + std::to_string(i + 1), eight()));
}

TEST_P(LateAnswer, BlockWriteCountsOnlyAcknowledgedBlocks) {
  BlockUnit();
  dir.write("in.txt", "001:G90\r\n002:G91\r\n003:G17\r\n004:M30\r\n");
  std::strcpy(app().selectedFile, dir.file("in.txt").c_str());
  // An acknowledgement within the adapter's latency past the wait still counts
  // (the unit answers 5 ms after a request).
  StoreDownloadChoice(0, "A");
  Late("late:03:1:1:" + std::to_string(50 - 5 + grace() - 1));
  WriteProgram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Загрузка завершена"});
  EXPECT_EQ(store->slot(0, 0).lines.size(), 4u);

  // One later than that fails the write at that block: nothing more is sent.
  Later();
  rec.messages.clear();
  unit.ClearFrames();
  StoreDownloadChoice(1, "B");
  Late("late:03:1:1:90");
  WriteProgram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Ошибка CRC"});
  EXPECT_EQ(frames().size(), 4u);  // link check, version, header, block 1
}

TEST_P(LateAnswer, PageReadAndWriteTakeOnlyTheirOwnAnswers) {
  PageUnit();
  const std::string text = moves(40);
  store->slot(0, 0).image = image_of(text, false, 1);
  // Page 2 of the program comes late (the memory reads go by another
  // command): within the adapter's latency it is still taken.
  Late("late:02:1:1:" + std::to_string(540 - 5 + grace() - 1));
  ReadPrograms(0);
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_EQ(dir.read(program_file(1)), text);

  // Later than that: "TOO_MUCH_DATAS", and nothing saved.
  Later();
  rec.messages.clear();
  Late("late:02:1:1:600");
  ReadPrograms(0);
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"TOO_MUCH_DATAS"});
  EXPECT_FALSE(dir.exists("kor_programs/kor_program_001(1).txt"));

  // A page status a little late still counts; a write then ends as usual.
  Later();
  rec.messages.clear();
  dir.write("in.txt", text);
  std::strcpy(app().selectedFile, dir.file("in.txt").c_str());
  StoreDownloadChoice(1, "T2");
  Late("late:03:0:1:" + std::to_string(105 - 5 + grace() - 1));
  WriteProgram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Программа 002 загружена"});
}

TEST_P(LateAnswer, LinkCheckWithinTheAdapterLatency) {
  BlockUnit();
  // By default 21 ms: the adapter's 16 ms timer and the round trip.
  Late("late:55:0:1:" + std::to_string(18 - 5 + grace() - 2));
  CRs232 rs;
  EXPECT_TRUE(BeginDeviceOperation(rs));
  rs.Close();
  Later();

  // A unit that never answers fails as before, after the wait and one latency.
  sim::Fault silent;
  ASSERT_TRUE(sim::parse_fault("no-answer:55:0:-1", silent));
  unit.Inject(silent);
  CRs232 again;
  const uint64_t start = clock.NowUs();
  EXPECT_FALSE(BeginDeviceOperation(again));
  EXPECT_EQ(clock.NowUs() - start, uint64_t(kLinkCheckWait + grace()) * 1000);
  EXPECT_EQ(rec.silent, std::vector<std::string>{"КОР не отвечает"});
}

TEST_P(LateAnswer, AStallRightAfterARequestLosesNoAnswer) {
  // Another program has the processor for 10 ms after each write: the unit's
  // answer (5 ms after a request) is all there before korsync looks again.
  BlockUnit();
  unit.config().versionText = "461 V2.15";
  driver.faults.stallAfterWriteUs = 10000;
  CRs232 rs;
  ASSERT_TRUE(BeginDeviceOperation(rs));
  EXPECT_EQ(VersionQuery(rs), 461);
  EXPECT_EQ(std::string(app().versionBuffer), "461 V2.15");
  rs.Close();

  dir.write("in.txt", text_of("ВАЛ", eight()));
  std::strcpy(app().selectedFile, dir.file("in.txt").c_str());
  StoreDownloadChoice(0, "ВАЛ");
  WriteProgram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Загрузка завершена"});
  EXPECT_EQ(store->slot(0, 0).lines, eight());

  ReadParameterMemory();
  EXPECT_EQ(dir.read(std::string("kor_parameters") + fsys::kSep + "kor_eeprom.koreep").substr(4096), "461 V2.15");
}

INSTANTIATE_TEST_SUITE_P(Modes, LateAnswer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fast" : "Default"; });

}  // namespace
}  // namespace kor
