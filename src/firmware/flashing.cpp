/*
 * Writes a firmware file to the unit over the serial link, one flash page per packet, and reports
 * progress and outcome through the operator interface. FlashFirmware first checks that the port is
 * free and not a raw socket. It then finds the speed, opens the port, and loads the selected file
 * through LoadSelectedFirmware. Next it calls WriteFirmwarePage for pages 0 through load.lastPage
 * in order, sharing a counter that build_page_packet places into each packet. Any page failure
 * stops the run and shows the message chosen by ReportPageFailure. After the last page, it sends a
 * clock frame and a closing command frame, waits, and reads one reply.
 */
#include "firmware/flashing.h"

#include <cstdio>
#include <cstring>

#include "app/file_ls.h"
#include "app/operator.h"
#include "app/timing.h"
#include "link/port_url.h"
#include "protocol/clock.h"
#include "protocol/frames.h"
#include "protocol/transactions.h"

namespace kor {

namespace {

// How the last failed attempt at a page went; FailureOf turns it into a status once attempts run
// out.
enum class Answer { Bad, None, Failed };

// Garbled and missing answers map to link-level statuses. Only a well-formed refusal looks at the
// detail byte, and any detail not listed gives UNKNOWN_ERROR.
StatusCode FailureOf(Answer last, uint8_t detail) {
  switch (last) {
    case Answer::Bad: return MAY_BE_LINK_ERROR;
    case Answer::None: return KOR730_DOES_NOT_ANSWER;
    case Answer::Failed: break;
  }
  switch (detail) {
    case 0: return TIMEOUT_ERASE_ERROR;
    case 1: return ADDRESS_TO_WRITE_TO_FLASH_TOO_BIG;
    case 2: return PAGE_FLASH_BUFFER_IS_NOT_READY;
    case 3: return TIMEOUT_PAGE_FLASH_WRITE;
    case 6: return CHECK_ONES_ERROR_WHEN_PAGE_FLASH_IS_WRITTEN;
    default: return UNKNOWN_ERROR;
  }
}

// A configured device path takes precedence over the COM port number.
int OpenAppPortAt(CRs232& rs, int speed) {
  AppState& a = app();
  if (a.portPath[0]) return rs.OpenDevice(a.portPath, speed, a.mainWindow);
  return rs.OpenComport(a.comPort, speed, a.mainWindow);
}

void ClearProgress() {
  op().ProgressPos(0);
  op().ProgressText(" ");
}

// Maps a page failure to the operator's message. A lost link goes through ReportLinkLost, which is
// given the port.
void ReportPageFailure(CRs232& rs, StatusCode status) {
  switch (status) {
    case ADDRESS_TO_WRITE_TO_FLASH_TOO_BIG: ShowMessage("нет места", Icon::Error); break;
    case COM_USB_SENDING_PROBLEM: ReportLinkLost(rs); break;
    case MAY_BE_LINK_ERROR:
    case KOR730_DOES_NOT_ANSWER:
      ShowMessage("Войдите в режим: ПРОГРАММИРОВАНИЕ ЧЕРЕЗ ПК", Icon::Warning);
      break;
    case FLASH_IS_BUSY_KOR_730:
      ShowMessage("КОР без конца просит повторить страницу, прошивка прервана", Icon::Error);
      break;
    default: ShowMessage(status_name(status), Icon::Error); break;
  }
}

}  // namespace

// Returns null only for TASK_IS_DONE. A bad line ending gets its own, more specific message.
const char* firmware_refusal(const FirmwareLoad& load) {
  switch (load.status) {
    case TASK_IS_DONE: return nullptr;
    case ADDRESS_TO_WRITE_TO_FLASH_TOO_BIG: return "Прошивка > 257023 байт";
    case DATAS_IN_FILE_ARE_CORRUPTED:
      if (load.fault == HexFault::LineEnd) return "Файл поврежден: строки должны заканчиваться CR LF";
      return "Файл поврежден";
    case CHECK_SUM_ARE_CORRUPTED: return "Файл поврежден";
    default: return status_name(load.status);
  }
}

// A file that cannot be read returns false with no message from here. The report is filled only
// when a callback is given, and the callback runs even when the image is refused.
bool LoadSelectedFirmware(FirmwareImage& image, FirmwareLoad& load, const FirmwareLoaded& loaded) {
  File_ls file(app().selectedFile);
  if (file.ReadAll() != 0) return false;
  const auto& text = file.data();
  FirmwareReport report;
  load = LoadFirmwareImage(reinterpret_cast<const char*>(text.data()), text.size(), image,
                           loaded ? &report : nullptr);
  if (loaded) loaded(load, report);
  const char* refusal = firmware_refusal(load);
  if (refusal) ShowMessage(refusal, Icon::Error);
  return !refusal;
}

// Lays out the header, the page bytes from offset 8, the two-byte little-endian result of
// count_ones at 520, and a CRC of the first 520 bytes right after. A counter of 300 adds the 0x80
// bit to the mode and a counter of 600 adds the 0x40 bit, and only the counter's low byte goes in
// the header.
void build_page_packet(uint8_t out[kPagePacketSize], const uint8_t page[kFlashPageSize], int pageIndex,
                       int counter) {
  uint8_t mode = 0x03;
  if (counter >= 512)
    mode |= 0x40;
  else if (counter >= 256)
    mode |= 0x80;
  const int address = 2 * pageIndex;  // the page's byte address / 256
  build_frame_header(out, 0x02, 0x0A, mode, uint8_t(address >> 8), uint8_t(address), uint8_t(counter));
  std::memcpy(out + 8, page, kFlashPageSize);
  const int ones = count_ones(out, kFlashPageSize, 8);
  out[520] = uint8_t(ones);
  out[521] = uint8_t(ones >> 8);
  put_crc(out + 520 + 2, block_crc(out, 520));
}

// Sends the same packet until the unit accepts it. A send-again reply is retried without counting
// as an attempt, but only up to kPageRepeatLimit times. counter grows only on success, so the next
// page carries the next number.
StatusCode WriteFirmwarePage(CRs232& rs, const uint8_t page[kFlashPageSize], int pageIndex, int& counter,
                             unsigned delayMs) {
  uint8_t packet[kPagePacketSize];
  build_page_packet(packet, page, pageIndex, counter);
  int attempts = 0;
  int repeats = 0;
  Answer last = Answer::None;
  uint8_t answer[kPageAnswerMax];
  for (;;) {
    // The unit is in its programming sequence: no link check between packets.
    if (WriteRequest(rs, packet, kPagePacketSize, Resync::Never) == -1) return COM_USB_SENDING_PROBLEM;
    // Cleared so bytes from an earlier reply cannot pass for this one when fewer arrive.
    std::memset(answer, 0, sizeof answer);
    const unsigned n = ReadAnswer(rs, answer, kPageAnswerMax, delayMs, kPageAnswerSize);
    if (rs.overrun) {
      last = Answer::Bad;  // not this packet's answer alone: send it again
    } else if (answer[2] == kPageNoRoom) {
      return ADDRESS_TO_WRITE_TO_FLASH_TOO_BIG;
    } else if (answer[3] != count_ones8(answer, 3, 0)) {
      last = Answer::Bad;
    } else if (n == 0) {
      last = Answer::None;
    } else if (answer[2] == kPageSendAgain) {
      if (++repeats >= kPageRepeatLimit) return FLASH_IS_BUSY_KOR_730;
      continue;
    } else if (answer[2] == kPageWritten) {
      ++counter;
      return FLASH_IS_WRITTEN;
    } else {
      last = Answer::Failed;
    }
    ++attempts;
    std::printf(" %i count_error\n", attempts);
    std::fflush(stdout);
    // The final status depends on the kind of the last failure and on answer[0].
    if (attempts >= kPageAttempts) return FailureOf(last, answer[0]);
  }
}

void FlashFirmware(const FirmwareLoaded& loaded) {
  if (CRs232::PortInUse()) {
    ShowMessage("Com порт занят", Icon::Error);
    return;
  }
  // The flash finds the unit's speed by trying several: a raw TCP port's
  // speed is the server's and cannot follow.
  PortUrl url;
  if (parse_port_url(app().portPath, url) && url.kind == PortUrl::Socket) {
    ShowMessage(("Прошивка через socket://" + url.where() +
                 " невозможна: скорость порта задаёт сервер,\nа прошивке нужно её менять. Используйте rfc2217://" +
                 url.where())
                    .c_str(),
                Icon::Error);
    return;
  }
  // -1 means no speed was found.
  const int speed = SpeedProbe();
  if (speed == -1) {
    ShowMessage("Выберите в меню 'Режим обмена с ПК' \nи проверьте скорость передачи", Icon::Warning);
    return;
  }
  CRs232 rs;
  rs.ResetLinkState();
  if (OpenAppPortAt(rs, speed) != 0) return;

  FirmwareImage image;
  FirmwareLoad load;
  if (!LoadSelectedFirmware(image, load, loaded)) return;
  // Starts at 1 and is shared by all pages.
  int counter = 1;

  op().ProgressRange(0, load.lastPage);
  op().ProgressFont(false, kProgressText);
  const unsigned delay = unsigned(app().pageAnswerDelay);
  for (int c = 0; c <= load.lastPage; ++c) {
    op().ProgressPos(c + 1);
    char text[32];
    // Shows the byte offset of page c, except that the last page shows the image's end. The text
    // always reads as position over total.
    std::snprintf(text, sizeof text, "%d/%d", c == load.lastPage ? load.imageEnd : c * kFlashPageSize,
                  load.imageEnd);
    op().ProgressText(text);
    // Lets the window process its messages between pages.
    op().PumpPendingMessages();
    const StatusCode status = WriteFirmwarePage(rs, image.page(c), c, counter, delay);
    if (status != FLASH_IS_WRITTEN) {
      ReportPageFailure(rs, status);
      ClearProgress();
      return;
    }
  }

  // The result only decides how a failed closing write is reported.
  const bool clockSent = SendClockFrame(rs);
  uint8_t closing[kCommandFrameSize];
  build_command_frame(closing, 0x3C, 0x3C, 0x3C, 0x3C);
  if (rs.Write(closing, kCommandFrameSize) == -1) {
    // Every page is in, but the unit was not told the update is over: not a
    // finished update.
    if (clockSent)
      ReportLinkLost(rs);
    else
      rs.linkState = -1;
    ClearProgress();
    return;
  }
  sleep_ms(kClosingWait);
  uint8_t answer[kPageAnswerMax] = {};
  // The reply is read but not inspected; completion is shown regardless.
  rs.Read(answer, sizeof answer);
  ShowMessage("Прошивка завершена", Icon::Information);
  ClearProgress();
}

}  // namespace kor
