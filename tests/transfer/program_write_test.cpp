/*
 * Tests writing a program file into the simulated unit in both the block form and the page form.
 * WriteTest adds two helpers: Choose stands in for the operator's file and dialog choice, and sent
 * drops the opening exchange. WriteBlock and WritePage switch the unit to one form in SetUp. Each
 * test checks three things: the frames the unit received, what the simulated store holds
 * afterwards, and the messages and progress captured by rec. CountProgramLines is tested on its
 * own, with a recorder set as operator only for the length of each case.
 */
#include "transfer/program_write.h"

#include <gtest/gtest.h>


#include "program/line_normalize.h"
#include "program_fixture.h"
#include "protocol/frames.h"
#include "transfer/download_title.h"

namespace kor {
namespace {

using test::to_hex;

// Base for the block and page tests, adding the two helpers every write test uses.
class WriteTest : public test::ProgramTest {
 protected:
  // The file the operator chose, and the dialog's answer.
  void Choose(const std::string& text, int slot, const char* title = "") {
    // The file is rewritten on each call, so a case loop can swap the text under the same name.
    // Its full path is then copied into selectedFile, where the write looks for it.
    dir.write("in.txt", text);
    std::strcpy(app().selectedFile, dir.file("in.txt").c_str());
    StoreDownloadChoice(slot, title);
  }
  // Frames the unit got after the opening (link check, version query).
  std::vector<std::vector<uint8_t>> sent() const { return {frames().begin() + 2, frames().end()}; }
};

// Builds n numbered CR LF lines. For example, lines_of(2) gives "001:G90\r\n002:G90\r\n". The
// number wraps at 1000, so it always stays three digits.
std::string lines_of(int n) {
  std::string text;
  char buf[32];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(buf, sizeof buf, "%03d:G90\r\n", i % 1000);
    text += buf;
  }
  return text;
}

// The cases put the line limit at 63 characters, counting a CR but not an LF. So 62 X plus CR
// passes, 63 X plus CR fails, and 63 X before an LF or at the text's end passes. A refused text
// counts 0, and its message names the line by place: 10 for the tenth line, 0 for the title line.
TEST(CountProgramLines, CountsAsTheUnitWill) {
  const std::string nine = lines_of(9);
  struct Case {
    std::string text;
    int count;
    const char* message;
  } cases[] = {
      {"001:G90\r\n002:G0\r\n", 2, nullptr},
      {"%ТИТУЛ\r\n001:G90\r\n%\r\n002:G0", 2, nullptr},      // "%" lines are not program lines
      {"001:G90\r\n\r\n002:G0\r\n\r\n \t\r\n", 3, nullptr},  // blanks at the end are not counted
      {"001:G90\n\n002:G91\n003:G17\n", 4, nullptr},        // a blank LF-only line is a line
      {"001:G90\n\n002:G0\n\n\n", 3, nullptr},               // ... and not counted at the end
      {"001:G90\n\r\n002:G0", 3, nullptr},                    // mixed endings, no final one
      {"", 0, nullptr},
      {nine + std::string(70, 'X') + "\r\n001:G90\r\n", 0, "ошибка №4 при чтении 10 кадра"},
      {std::string(62, 'X') + "\r\n", 1, nullptr},  // 63 characters with the CR
      {std::string(63, 'X') + "\r\n", 0, "ошибка №4 при чтении 1 кадра"},
      {"001:G90\r\n" + std::string(63, 'X'), 2, nullptr},  // the text's end ends a full line
      {std::string(63, 'X') + "\n" + std::string(64, 'X'), 0, "ошибка №4 при чтении 2 кадра"},
      {"%" + std::string(70, 'T') + "\r\n001:G90\r\n", 0, "ошибка №4 при чтении 0 кадра"},
  };
  for (const auto& c : cases) {
    // A fresh recorder per case, cleared as operator afterwards, so no message carries into the
    // next case.
    test::Recorder rec;
    set_operator(&rec);
    EXPECT_EQ(CountProgramLines(c.text), c.count) << c.text;
    if (c.message)
      EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{c.message});
    else
      EXPECT_TRUE(rec.messages.empty()) << c.text;
    set_operator(nullptr);
  }
}

// Every test here runs against a unit switched to the block form after the base set-up.
class WriteBlock : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    BlockUnit();
  }
};

TEST_F(WriteBlock, SevenLinesGoAsHeaderAndFourBlocks) {
  // Shows normalisation: lines are renumbered from 001, and the spaces the expected lines add are
  // inserted. "//003" becomes a slash line, a blank becomes "003:", and unnumbered or misnumbered
  // lines get their place. The trailing blank is dropped, leaving 7 lines.
  Choose("%ВАЛ\r\n017:G1X10.5F100\r\n//003:G90\r\n\r\nG1 X5\r\n12G0\r\n005:M30\r\n006:M02\r\n\r\n", 2, "ВАЛ 7");
  WriteProgram();

  const auto out = sent();
  ASSERT_EQ(out.size(), 5u);
  uint8_t header[kHeaderFrameSize];
  // The header takes the dialog's title and the count 7, not the file's own % title.
  build_header_frame(header, 0, 2, "ВАЛ 7", 7);
  EXPECT_EQ(to_hex(out[0]), to_hex({header, header + kHeaderFrameSize}));
  // The first eight bytes are also pinned literally, so a change to build_header_frame cannot pass
  // by matching itself.
  EXPECT_EQ(to_hex({out[0].begin(), out[0].begin() + 8}), "01 32 04 00 03 02 00 03");

  const char* normalized[8] = {"001:G1 X10.5 F100", "002/G90", "003:", "004:G1 X5", "005:G0",
                               "006:M30",           "007:M02", "008:"};
  for (int n = 1; n <= 4; ++n) {
    uint8_t data[kDataBlockSize] = {};
    std::strcpy(reinterpret_cast<char*>(data), normalized[2 * n - 2]);
    std::strcpy(reinterpret_cast<char*>(data) + kLineFieldSize, normalized[2 * n - 1]);
    uint8_t block[kBlockFrameSize];
    build_block_frame(block, 0, 2, uint8_t(n), data);
    EXPECT_EQ(to_hex(out[size_t(n)]), to_hex({block, block + kBlockFrameSize})) << "block " << n;
  }
  EXPECT_EQ(store->slot(0, 2).title, "ВАЛ 7");
  // The store keeps only the seven real lines, never the padding field.
  EXPECT_EQ(store->slot(0, 2).lines, std::vector<std::string>(normalized, normalized + 7));
  // Progress moves per block by lines sent (2, 4, 6, then 7) and is cleared with a single space.
  EXPECT_EQ(rec.texts, (std::vector<std::string>{"2/7", "4/7", "6/7", "7/7", " "}));
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Загрузка завершена"});
  EXPECT_EQ(rec.messages[0].icon, Icon::Information);
}

// The blank LF-only line becomes "002:" and pushes later numbers up, giving four lines in two
// blocks, just as CountProgramLines counts them.
TEST_F(WriteBlock, LfOnlyBlankLinesAreSentLikeCrLfOnes) {
  Choose("001:G90\n\n002:G91\n003:G17\n", 0);
  WriteProgram();
  const auto out = sent();
  ASSERT_EQ(out.size(), 3u);
  uint8_t header[kHeaderFrameSize];
  build_header_frame(header, 0, 0, "", 4);
  EXPECT_EQ(to_hex(out[0]), to_hex({header, header + kHeaderFrameSize}));
  EXPECT_EQ(store->slot(0, 0).lines, (std::vector<std::string>{"001:G90", "002:", "003:G91", "004:G17"}));
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Загрузка завершена"});
}

// A program may have up to 500 lines and a subprogram up to 100. One more is refused before any
// frame goes out.
TEST_F(WriteBlock, LineLimitsPerKind) {
  struct Case {
    bool subprogram;
    int lines;
    const char* refusal;
  } cases[] = {
      {false, 500, nullptr},
      {false, 501, "Превышено кол-во кадров >500"},
      {true, 100, nullptr},
      {true, 101, "Превышено кол-во кадров >100"},
  };
  for (const auto& c : cases) {
    unit.ClearFrames();
    rec.messages.clear();
    Choose(lines_of(c.lines), 0);
    c.subprogram ? WriteSubprogram() : WriteProgram();
    if (c.refusal) {
      EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{c.refusal});
      EXPECT_TRUE(sent().empty()) << c.lines;
    } else {
      EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Загрузка завершена"});
      // Two lines per block plus the header: 500 lines give 251 frames, and 100 give 51.
      EXPECT_EQ(sent().size(), 1u + size_t(c.lines) / 2);
      EXPECT_EQ(store->slot(c.subprogram, 0).lines.size(), size_t(c.lines));
      EXPECT_EQ(store->slot(c.subprogram, 0).lines.back(), c.subprogram ? "100:G90" : "500:G90");
    }
  }
}

// The same length check as CountProgramLines runs before the port exchange, so the unit gets
// nothing.
TEST_F(WriteBlock, ALongLineRefusesTheFileBeforeAnythingIsSent) {
  Choose(lines_of(9) + std::string(70, 'X') + "\r\n", 0);
  WriteProgram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"ошибка №4 при чтении 10 кадра"});
  EXPECT_TRUE(sent().empty());
}

// Block 1 fails its check, so only the header and block 1 go out. The progress text is still
// cleared.
TEST_F(WriteBlock, AnUnacknowledgedBlockEndsTheWriteWithoutCompletion) {
  Choose(lines_of(6), 0);
  unit.Inject({sim::FaultKind::BadCrc, 0x03, 1});  // the header passes, block 1 does not
  WriteProgram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Ошибка CRC"});
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_EQ(rec.texts.back(), " ");

  // An unacknowledged header: nothing more is sent, and the window says nothing.
  unit.ClearFrames();
  rec.messages.clear();
  unit.Inject({sim::FaultKind::NoAnswer, 0x03});
  WriteProgram();
  EXPECT_TRUE(rec.messages.empty());
  // The unanswered header is reported through rec.silent, not as a message box.
  EXPECT_EQ(rec.silent.size(), 1u);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(WriteBlock, RefusalsBeforeTheUnitHearsAnything) {
  // No slot for a program: refused before the port opens.
  Choose(lines_of(2), -1);
  WriteProgram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Ошибка выбора программы"});
  // opens staying 0 shows the port was never opened.
  EXPECT_EQ(driver.opens, 0);

  // No slot for a subprogram: slot 0xFF would reach the unit otherwise.
  rec.messages.clear();
  unit.ClearFrames();
  // Slot -1 from the case above is still chosen, so the subprogram path must refuse it too.
  WriteSubprogram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Ошибка выбора подпрограммы"});
  EXPECT_TRUE(sent().empty());

  // A file that has gone since it was chosen.
  rec.messages.clear();
  unit.ClearFrames();
  // The slot is set directly, and the path points at a file that was never written.
  StoreDownloadChoice(0, "");
  std::strcpy(app().selectedFile, dir.file("gone.txt").c_str());
  WriteProgram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Не удалось открыть файл"});
  EXPECT_TRUE(sent().empty());

  // The port is taken.
  rec.messages.clear();
  CRs232 other;
  // A second CRs232 holds the port, so the write must find it busy without opening it again. other
  // is closed afterwards so later cases can open the port.
  ASSERT_EQ(OpenAppPort(other), 0);
  const int opens = driver.opens;
  WriteProgram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Com порт занят"});
  EXPECT_EQ(driver.opens, opens);
  other.Close();

  // A 460 takes no programs.
  rec.messages.clear();
  unit.ClearFrames();
  Choose(lines_of(2), 0);
  // The model is changed after Choose, so only the model causes this refusal, which is reported
  // silently.
  unit.config().model = 460;
  WriteProgram();
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_EQ(rec.silent.size(), 1u);
  EXPECT_TRUE(sent().empty());
}

// Every test here runs against a unit switched to the page form after the base set-up.
class WritePage : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    PageUnit();
  }
  // What a unit holds after storing the first pages of an image into an empty slot.
  static std::vector<uint8_t> first_pages(std::vector<uint8_t> image, int pages) {
    // Bytes from page pages onward are set to 0xFF, standing for the untouched part of the empty
    // slot. For example, first_pages(img, 4) keeps pages 0 to 3.
    std::fill(image.begin() + kPagePayloadSize * pages, image.end(), uint8_t(0xFF));
    return image;
  }
  // A short text, yet the page form sends the whole image however little of it the text fills.
  const std::string text = "001:G90\r\n002:X12.345F500.00\r\n//003:M30\r\n";
};

// 66 frames go out: the table twice, 63 pages and the closing frame. Progress counts 264 bytes a
// page, and 63 × 264 = 16632. Chosen slot 2 is reported as program 003.
TEST_F(WritePage, AProgramGoesIn63PagesAndAClosingFrame) {
  Choose(text, 2, "ДИСК");
  WriteProgram();

  const auto out = sent();
  // The axis table twice (the reads must agree), the pages, the closing frame.
  ASSERT_EQ(out.size(), 2u + 63u + 1u);
  EXPECT_EQ(to_hex(out[0]), "00 08 01 04 04 04 04 04");
  EXPECT_EQ(to_hex(out[1]), "00 08 01 04 04 04 04 04");
  EXPECT_EQ(to_hex({out[2].begin(), out[2].begin() + 8}), "01 10 02 00 03 03 00 04");
  EXPECT_EQ(to_hex({out[64].begin(), out[64].begin() + 8}), "01 10 02 00 03 03 3E 09");
  const auto& closing = out[65];
  EXPECT_EQ(to_hex({closing.begin(), closing.begin() + 8}), "01 10 02 00 16 03 3F 0B");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(closing.data()) + 8), "ДИСК");
  EXPECT_EQ(closing.size(), size_t(kPageFrameSize));

  EXPECT_EQ(store->slot(0, 2).image, image_of(text, false, 3));
  EXPECT_EQ(store->slot(0, 2).title, "ДИСК");
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Программа 003 загружена"});
  EXPECT_EQ(rec.texts.front(), "264/16632");
  EXPECT_EQ(rec.texts[62], "16632/16632");
  EXPECT_EQ(rec.ranges.back(), std::make_pair(0, 62));
  EXPECT_EQ(app().slotIndex, 3);  // the page transfer keeps the slot number
  // 18 + 30 + 2 × 750 + 63 × 105 = 8163 ms of simulated waiting: 750 ms per table read and 105 ms
  // per page.
  EXPECT_EQ(clock.slept_ms(), 18u + 30u + 2u * 750u + 63u * 105u);
}

TEST_F(WritePage, TheUnitCanEndAProgramEarly) {
  // The unit ends the program after page 9, so pages 0 to 9 go out (10 frames) and then the
  // closing frame.
  store->earlyEndPage = 9;
  Choose(text, 0, "T");
  WriteProgram();
  const auto out = sent();
  ASSERT_EQ(out.size(), 2u + 10u + 1u);
  // Its fifth byte matches the closing frame's in the test above, so an early end still closes.
  EXPECT_EQ(out.back()[4], 0x16);
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Программа 001 загружена"});
  EXPECT_EQ(store->slot(0, 0).title, "T");
}

// Page 4 fails, so pages 0 to 4 go out and no closing frame follows. An unlisted status such as
// 0x10 is reported silently.
TEST_F(WritePage, AStatusOtherThanZeroEndsTheWriteWithoutClosing) {
  struct Case {
    uint8_t status;
    const char* message;
  } cases[] = {{0x01, "CRC_IS_WRONG_"},
               {0x02, "HARDWARE_ERROR_KOR_730_"},
               {0x03, "FLASH_IS_BUSY_KOR_730_"},
               {0x04, "MAY_BE_LINK_ERROR_"},
               {0x84, "USB_LINE_IS_NOISY_"},
               {0x85, "KOR730_DOES_NOT_ANSWER_"},
               {0x10, nullptr}};
  for (const auto& c : cases) {
    unit.ClearFrames();
    rec.messages.clear();
    rec.silent.clear();
    store->failPage = 4;
    store->failStatus = c.status;
    Choose(text, 0);
    WriteProgram();
    const auto out = sent();
    EXPECT_EQ(out.size(), 2u + 5u) << int(c.status);
    EXPECT_NE(out.back()[4], 0x16);
    if (c.message) {
      EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(rec.messages.empty());
      EXPECT_EQ(rec.silent.size(), 1u);
    }
    // Progress is reset to 0 however the write ends.
    EXPECT_EQ(rec.positions.back(), 0);
    EXPECT_EQ(store->slot(0, 0).image, first_pages(image_of(text, false, 1), 4));  // no title, but pages 0..3
  }
}

TEST_F(WritePage, SilenceAfterAPageIsNotTakenForStored) {
  Choose(text, 0);
  // The answer to page 2 is lost, so three pages go out and the write stops there.
  unit.Inject({sim::FaultKind::NoAnswer, 0x03, 2});
  WriteProgram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"KOR730_DOES_NOT_ANSWER_"});
  EXPECT_EQ(sent().size(), 2u + 3u);
  EXPECT_EQ(store->slot(0, 0).image, first_pages(image_of(text, false, 1), 3));  // its answer was lost, not the page
}

// A subprogram takes 13 pages: 13 × 264 = 3432 bytes. Slot 4 is reported as subprogram 005.
TEST_F(WritePage, ASubprogramGoesIn13Pages) {
  Choose(text, 4, "ЦИКЛ");
  WriteSubprogram();
  const auto out = sent();
  ASSERT_EQ(out.size(), 2u + 13u + 1u);
  EXPECT_EQ(to_hex({out.back().begin(), out.back().begin() + 8}), "01 10 02 01 16 05 0D 09");
  EXPECT_EQ(store->slot(1, 4).image, image_of(text, true, 5));
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Подпрограмма 005 загружена"});
  EXPECT_EQ(rec.texts[12], "3432/3432");

  rec.messages.clear();
  unit.ClearFrames();
  // Slot -1 must be refused in the page form as well, before any frame.
  StoreDownloadChoice(-1, "");
  WriteSubprogram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Ошибка выбора подпрограммы"});
  EXPECT_TRUE(sent().empty());
}

// A title line, a line the page form rejects, and 505 moves against a limit of 504 are all
// refused. Each is caught after the table reads and before any page.
TEST_F(WritePage, TextTheUnitWouldGetOnlyPartOfIsNotSent) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"%ТИТУЛ\r\n" + text, "Строка 1: недопустимый символ.\nПрограмма не загружена"},
      {text + "004:G1X5\r\n", "Строка 4: кадр не распознан.\nПрограмма не загружена"},
      {moves(505), "Превышено кол-во кадров >504"},
  };
  for (const auto& c : cases) {
    unit.ClearFrames();
    rec.messages.clear();
    Choose(c.text, 0);
    WriteProgram();
    EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{c.message});
    EXPECT_EQ(sent().size(), 2u);  // the axis table's two reads only
  }
}

// Unlike the parse refusals above, a missing file is found before even the table reads go out.
TEST_F(WritePage, AFileThatCannotBeReadEndsBeforeAnyRequest) {
  StoreDownloadChoice(0, "");
  std::strcpy(app().selectedFile, dir.file("gone.txt").c_str());
  WriteProgram();
  EXPECT_EQ(rec.MessageTexts(), std::vector<std::string>{"Не удалось открыть файл"});
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace kor
