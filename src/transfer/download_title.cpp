/*
 * Works out what the program-download dialog proposes as title and caption, and stores the user's
 * choice in the shared app state. ProposedTitle reads at most kFirstLineMax bytes of the file and
 * passes them to ProposedTitleOf, which keeps the first line only when it holds a "%".
 * StoreDownloadChoice writes the slot index and title that the page write later reads.
 */
#include "transfer/download_title.h"

#include <cstdio>
#include <cstring>

#include "app/file_system.h"
#include "transfer/program_slots.h"

namespace kor {

namespace {

std::string cut(const char* text, size_t max) {
  std::string s = text ? text : "";
  if (s.size() > max) s.resize(max);
  return s;
}

}  // namespace

std::string ProposedTitle(const char* filePath, const char* fileBoxText) {
  // A null or empty path, or a file that will not open, falls back to the file box text.
  std::FILE* f = filePath && *filePath ? fsys::open_file(filePath, "rb") : nullptr;
  if (!f) return cut(fileBoxText, kFirstLineMax);
  char line[kFirstLineMax + 1] = {};
  size_t n = std::fread(line, 1, kFirstLineMax, f);
  std::fclose(f);
  return ProposedTitleOf(std::string(line, n), fileBoxText);
}

std::string ProposedTitleOf(const std::string& text, const char* fileBoxText) {
  // The line ends at its CR or LF; neither belongs in a title.
  std::string first = text.substr(0, kFirstLineMax);
  // The length 3 keeps the NUL among the stop characters; npos keeps the whole string.
  first = first.substr(0, first.find_first_of(std::string("\r\n\0", 3)));
  const size_t pct = first.find('%');
  if (pct == std::string::npos) return cut(fileBoxText, kFirstLineMax);
  // Only the first "%" goes: "A%B%" becomes "AB%".
  first.erase(pct, 1);
  return first;
}

std::string DownloadCaption(const char* fileBoxText) {
  return cut(("Загрузка " + cut(fileBoxText, kCaptionMax)).c_str(), kCaptionMax);
}

int DownloadSlots(DataKind kind) {
  switch (kind) {
    case DataKind::Program: return kProgramSlots;
    case DataKind::Subprogram: return kSubprogramSlots;
    default: return 0;
  }
}

void StoreDownloadChoice(int slotIndex, const char* title) {
  AppState& a = app();
  // Any negative index becomes -1, the "nothing selected" value the writes test.
  a.slotIndex = int16_t(slotIndex < 0 ? -1 : slotIndex);
  // Zeroing first leaves zeros after the title, where PageWrite's copy loop stops.
  std::memset(a.title, 0, sizeof a.title);
  std::snprintf(a.title, sizeof a.title, "%s", cut(title, kTitleMax).c_str());
}

}  // namespace kor
