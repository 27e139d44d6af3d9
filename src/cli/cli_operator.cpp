/*
 * Implements the operator on a terminal. Each message, question and failure becomes one prefixed
 * line on the error stream and is also recorded for the summaries, while progress is a 30-cell bar
 * redrawn in place. Printing a line first erases the bar, so a message never lands inside it.
 * Error and warning messages set the failure flag that the command's exit code reads. Save prompts
 * get the fixed answer given at construction, and the file each one names is collected.
 */
#include "cli/cli_operator.h"

#include <cstring>

#include "app/cp1251.h"
#include "cli/console.h"

namespace kor {

namespace {

// Characters of a UTF-8 text: the console cells it takes (Russian letters take one each).
size_t characters(const std::string& utf8) {
  size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per code
  // point: "Да" is 4 bytes but 2 characters.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string fold_lines(const std::string& text) {
  // A run of blanks that holds a line break becomes one space.
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    bool brk = false;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\r' || text[j] == '\n')) {
      brk = brk || text[j] != ' ';
      ++j;
    }
    if (j > i) {
      if (brk) {
        // Breaks at the very start or end are dropped, so "\nA\r\n  B\n" gives "A B".
        if (i > 0 && j < text.size()) out += ' ';
      } else {
        // A run of spaces alone is kept as it is.
        out.append(text, i, j - i);
      }
      i = j;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// The bar is drawn only on a terminal and not in quiet mode; messages are printed in either case.
CliOperator::CliOperator(bool openAnswer, bool quiet, std::FILE* err)
    : openAnswer_(openAnswer), drawProgress_(!quiet && console::is_terminal(err)), err_(err) {}

CliOperator::~CliOperator() { EndBar(); }

void CliOperator::Line(const char* prefix, const std::string& text) {
  EndBar();
  console::write(err_, cp1251_to_utf8(prefix) + text_to_utf8(fold_lines(text)) + "\n");
  std::fflush(err_);
}

void CliOperator::Message(const char* text, const char*, Icon icon, Handle) {
  // Recorded before printing, with the original text; only the printed line is folded and given a
  // hint.
  shown_.push_back({icon == Icon::Error ? "error" : icon == Icon::Warning ? "warning" : "information", text});
  switch (icon) {
    case Icon::Error:
      failed_ = true;
      // When a no-port hint is set it takes precedence over the port name for these failures.
      if (!noPortHint_.empty() && (std::strncmp(text, "Не выбран Com port", 18) == 0 ||
                                   std::strncmp(text, "Не удалось открыть порт", 23) == 0)) {
        Line("ошибка: ", std::string(text) + " (" + noPortHint_ + ")");
        break;
      }
      if (!portName_.empty() && std::strncmp(text, "Не удалось открыть порт", 23) == 0) {
        Line("ошибка: ", std::string(text) + " (порт " + portName_ + ")");
        break;
      }
      Line("ошибка: ", text);
      break;
    case Icon::Warning:
      failed_ = true;
      Line("предупреждение: ", text);
      break;
    default:
      Line("сообщение: ", text);
      break;
  }
}

bool CliOperator::AskYesNo(const char* text, const char*) {
  shown_.push_back({"question", text});
  const std::string t = text, head = "Файл сохранен: ", tail = ".\nОткрыть папку?";
  const size_t end = t.find(tail);
  // From "Файл сохранен: X.\nОткрыть папку?" only X is kept; other questions are only recorded as
  // shown.
  if (t.compare(0, head.size(), head) == 0 && end != std::string::npos) saved_.push_back(t.substr(head.size(), end - head.size()));
  Line("сообщение: ", std::string(text) + (openAnswer_ ? " да" : " нет"));
  return openAnswer_;
}

void CliOperator::SilentFailure(const char* what) {
  failed_ = true;
  shown_.push_back({"error", what});
  Line("ошибка: ", what);
}

void CliOperator::SilentWarning(const char* what) {
  failed_ = true;
  shown_.push_back({"warning", what});
  Line("предупреждение: ", what);
}

void CliOperator::Note(const char* text) {
  if (verbose_) Line("замечание: ", text);
}

void CliOperator::ProgressRange(int low, int high) {
  low_ = low;
  high_ = high;
  Draw();
}

void CliOperator::ProgressPos(int pos) {
  pos_ = pos;
  // Position 0 with no text ends the bar instead of drawing an empty one.
  if (pos == 0 && text_.empty()) {
    EndBar();
    return;
  }
  Draw();
}

void CliOperator::ProgressText(const char* text) {
  text_ = text ? text : "";
  Draw();
}

void CliOperator::Draw() {
  if (!drawProgress_ || high_ <= low_) return;
  int width = 30;
  // Computed in long long so the product cannot overflow. For example, range 0-200 at position 50
  // fills 50*30/200 = 7 cells, and positions outside the range are clamped.
  int filled = int((long long)(pos_ - low_) * width / (high_ - low_));
  if (filled < 0) filled = 0;
  if (filled > width) filled = width;
  const std::string line =
      "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), ' ') + "] " + text_to_utf8(text_);
  if (console::takes_escapes(err_)) {
    console::write(err_, "\r" + line + "\x1b[K");
  } else {
    // Spaces cover what a longer line before left on the screen.
    const size_t shown = characters(line);
    console::write(err_, "\r" + line + std::string(barChars_ > shown ? barChars_ - shown : 0, ' '));
    // Remembered so that the next redraw and EndBar know how much to blank.
    barChars_ = shown;
  }
  std::fflush(err_);
  barShown_ = true;
}

void CliOperator::EndBar() {
  if (!barShown_) return;
  if (console::takes_escapes(err_))
    console::write(err_, "\r\x1b[K");
  else
    console::write(err_, "\r" + std::string(barChars_, ' ') + "\r");
  std::fflush(err_);
  barShown_ = false;
  barChars_ = 0;
}

}  // namespace kor
