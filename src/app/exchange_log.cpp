/*
 * Writes a timestamped, line-flushed text log through ExchangeLog and a global pointer that
 * log_line consults. Line stamps the local time and converts to UTF-8, and Bytes folds a hex dump
 * into one Line. Both end in Put, which rotates the file under the mutex when the cap would be
 * passed. LoggedTiming and LoggedOperator forward every call to what they wrap, logging waits and
 * messages. UnloggedWaits silences wait lines on its own thread while an instance lives there.
 */
#include "app/exchange_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "app/cp1251.h"
#include "app/file_system.h"
#include "app/version.h"

namespace kor {

namespace {

ExchangeLog* g_log = nullptr;

// A message box's line breaks would start lines of their own.
std::string one_line(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

std::tm local_now(int& ms) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // Only the milliseconds within the current second, 0..999, to follow the seconds taken from tm.
  ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

// Replaces to with from in one step: the old FILE.1 is gone only once the new one is there.
bool move_over(const std::string& from, const std::string& to) { return fsys::move_over(from.c_str(), to.c_str()); }

bool copy_over(const std::string& from, const std::string& to) {
  std::FILE* in = fsys::open_file(from.c_str(), "rb");
  if (!in) return false;
  // The copy goes to a side file and replaces to only when complete, so a failed copy leaves to as
  // it was and the side file is removed.
  const std::string tmp = to + ".tmp";
  std::FILE* out = fsys::open_file(tmp.c_str(), "wb");
  bool ok = out != nullptr;
  char buf[65536];
  size_t n;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
  ok = ok && !std::ferror(in);
  std::fclose(in);
  if (out && std::fclose(out) != 0) ok = false;
  if (ok && move_over(tmp, to)) return true;
  fsys::remove_file(tmp.c_str());
  return false;
}

}  // namespace

ExchangeLog* exchange_log() { return g_log; }
void set_exchange_log(ExchangeLog* log) { g_log = log; }

ExchangeLog::~ExchangeLog() {
  if (file_) std::fclose(file_);
}

bool ExchangeLog::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  path_ = path;
  file_ = fsys::open_file(path.c_str(), "ab");
  if (!file_) return false;
  // The seek makes ftell report the file's current length even if append mode has not yet placed
  // the position at the end; a failed ftell counts as 0.
  std::fseek(file_, 0, SEEK_END);
  const long at = std::ftell(file_);
  size_ = at > 0 ? size_t(at) : 0;
  return true;
}

void ExchangeLog::Put(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_) return;
  // size_ > 0 keeps an empty file from being rotated, so a single text larger than the cap is
  // written instead. With the 4 MiB cap, a file at 4194300 bytes rotates before a 10-byte line.
  if (size_ + text.size() > cap_ && size_ > 0) {
    // The older lines move aside whole, over the FILE.1 before them; the newest stay in FILE.
    std::fclose(file_);
    const std::string older = path_ + ".1";
    if (move_over(path_, older)) {
      file_ = fsys::open_file(path_.c_str(), "ab");
    } else {
      // Held open by another program (Windows will not move it): its lines are
      // copied aside and it starts afresh in place. Should even that fail the
      // log ends, its lines kept, rather than grow without bound.
      file_ = copy_over(path_, older) ? fsys::open_file(path_.c_str(), "wb") : nullptr;
    }
    size_ = 0;
    if (!file_) return;
  }
  // Counts what fwrite reports, so a short write does not overstate the size.
  size_ += std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

void ExchangeLog::Line(const std::string& text) {
  int ms = 0;
  const std::tm tm = local_now(ms);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  Put(stamp + text_to_utf8(text) + "\n");
}

void ExchangeLog::Bytes(char direction, const uint8_t* data, size_t count) {
  std::string text = std::string(1, direction) + " " + std::to_string(count);
  for (size_t i = 0; i < count; ++i) {
    // The folded lines belong to one Line call, so they share one timestamp and are written under
    // the lock in one piece.
    if (i && i % kExchangeLogHexPerLine == 0) text += "\n             ";  // under the first byte
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", data[i]);
    text += hex;
  }
  Line(text);
}

std::string log_date_time() {
  int ms = 0;
  const std::tm tm = local_now(ms);
  char text[80];  // room for any field the compiler cannot bound
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string log_start_text(const std::string& what, const std::string& port, int speed) {
  return "start " + log_date_time() + " KorSync " + version_string() + ": " + what + ", port " +
         (port.empty() ? "(none)" : port) + ", speed " + std::to_string(speed);
}

namespace {
// A count rather than a flag, so nested UnloggedWaits restore logging only when the outermost
// ends; being thread_local, it leaves other threads' waits logged.
thread_local int g_unlogged = 0;
}  // namespace

UnloggedWaits::UnloggedWaits() { ++g_unlogged; }
UnloggedWaits::~UnloggedWaits() { --g_unlogged; }

void LoggedTiming::Sleep(unsigned ms) {
  // Logged before sleeping, and flushed, so a program killed mid-wait still shows the wait.
  if (!g_unlogged) log_line("wait " + std::to_string(ms) + " ms");
  inner_.Sleep(ms);
}

const char* icon_name(Icon icon) {
  switch (icon) {
    case Icon::Error: return "error";
    case Icon::Warning: return "warning";
    case Icon::Information: return "information";
    case Icon::Question: return "question";
  }
  return "";
}

void LoggedOperator::Message(const char* text, const char* caption, Icon icon, Handle owner) {
  // Logged before the message is shown, since showing it may block until the operator answers;
  // errors and warnings also mark the run as failed.
  log_line(std::string("message ") + icon_name(icon) + ": " + one_line(text));
  if (icon == Icon::Error || icon == Icon::Warning) failed_ = true;
  inner_.Message(text, caption, icon, owner);
}

bool LoggedOperator::AskYesNo(const char* text, const char* caption) {
  // Asked first and logged after, so the line records the answer.
  const bool yes = inner_.AskYesNo(text, caption);
  log_line("message question: " + one_line(text) + (yes ? " -> yes" : " -> no"));
  return yes;
}

void LoggedOperator::SilentFailure(const char* what) {
  log_line("failure: " + one_line(what));
  failed_ = true;
  inner_.SilentFailure(what);
}

void LoggedOperator::SilentWarning(const char* what) {
  log_line("warning: " + one_line(what));
  failed_ = true;
  inner_.SilentWarning(what);
}

}  // namespace kor
