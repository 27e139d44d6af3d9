#include "unit/unit_read.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "link/rs232.h"
#include "params/param_memory.h"
#include "transfer/correction.h"
#include "transfer/program_read.h"
#include "transfer/program_slots.h"

namespace kor {

ItemOperator::ItemOperator(Operator& outer, std::string prefix) : outer_(outer), prefix_(std::move(prefix)) {
  set_operator(this);
}

ItemOperator::~ItemOperator() { set_operator(&outer_); }

void ItemOperator::Message(const char* text, const char*, Icon icon, Handle) {
  if (icon == Icon::Error || icon == Icon::Warning) AddProblem(text);
}

void ItemOperator::AddProblem(const char* text) {
  if (!problems_.empty()) problems_ += "; ";
  problems_ += text;
}

void ItemOperator::ProgressText(const char* text) {
  // Blank at the end of the item's own progress: the item count stays.
  const bool blank = !text || !*text || std::strcmp(text, " ") == 0;
  outer_.ProgressText(blank ? prefix_.c_str() : (prefix_ + " " + text).c_str());
}

namespace {

// A slot through the program read of the unit's generation.
void ReadSlot(CRs232& rs, ProgramProtocol protocol, UnitItem& item) {
  const uint8_t kind = slot_kind(item);
  if (protocol == ProgramProtocol::Block) {
    int lines = -1;
    const int r = BlockReadText(rs, kind, item.slot, item.bytes, &lines);
    if (r == kBlockStored) item.state = ItemState::Held;
    // A header that says "no lines" is an empty slot; anything else lost the program.
    else if (r == kBlockBadCount && lines == 0) item.state = ItemState::Empty;
    else {
      item.state = ItemState::Failed;
      static const char* const kWhy[] = {"", "заголовок программы не получен", "неверный заголовок программы",
                                         "кадров больше допустимого", "блок данных не получен после трёх попыток"};
      if (item.why.empty() && r >= 1 && r <= 4) item.why = kWhy[r];
    }
    return;
  }
  if (!PageReadSlotText(rs, kind, item.slot, item.bytes)) {
    item.state = ItemState::Failed;
    return;
  }
  item.state = item.bytes.empty() ? ItemState::Empty : ItemState::Held;
}

void ReadMemory(CRs232& rs, UnitItem& item) {
  std::vector<uint8_t> got;
  // Only the whole memory, read alike twice, is a copy of it.
  const MemoryRead r = ReadAgreedMemory(rs, kParamBackupWait, kParameterMemorySize, got);
  op().ProgressPos(0);
  if (r != MemoryRead::Agreed) {
    item.state = ItemState::Failed;
    if (r == MemoryRead::TooShort) item.why = "память параметров получена не целиком";
    if (r == MemoryRead::Disagreed) item.why = "чтения памяти параметров не совпали";
    return;
  }
  const std::string image(got.begin(), got.end());
  // As a read saves it: the image, then the unit's version text.
  const char* version = app().versionBuffer[0] && decode_model(app().versionBuffer) > 0 ? app().versionBuffer
                                                                                        : kUnknownVersionText;
  item.bytes = image + version;
  item.state = ItemState::Held;
}

// The tables carry no checksum: a copy is two reads that agree (a third
// settles it), as for the parameter memory.
void ReadTable(UnitItem& item) {
  constexpr int kReads = 3;
  std::vector<std::string> reads;
  for (int attempt = 0; attempt < kReads; ++attempt) {
    int points = -1;
    std::string text;
    if (!ReadCorrectionText(item.slot, text, &points)) {
      item.bytes.clear();
      item.state = points == 0 ? ItemState::Empty : ItemState::Failed;
      return;
    }
    for (const auto& earlier : reads) {
      if (earlier == text) {
        item.bytes.swap(text);
        item.state = ItemState::Held;
        return;
      }
    }
    reads.push_back(std::move(text));
  }
  item.bytes.clear();
  item.state = ItemState::Failed;
  item.why = "чтения таблицы коррекции не совпали";
}

}  // namespace

bool ReadUnit(std::vector<UnitItem>& items, UnitFacts& facts, const std::function<bool(const UnitItem&)>& wanted,
              const ItemDone& done, bool* stopped) {
  if (stopped) *stopped = false;
  Operator& outer = op();
  CRs232 rs;
  if (!BeginDeviceOperation(rs)) return false;
  // A page unit is told from a late block unit by the axis-table read, which
  // its slots need anyway: only then is it read up front.
  bool slotsWanted = !wanted;
  for (const UnitItem& item : unit_items(ProgramProtocol::Page))
    if (!slotsWanted && is_slot(item) && wanted(item)) slotsWanted = true;
  if (!ChooseProgramProtocol(rs, facts.protocol, facts.model, slotsWanted)) return false;
  facts.version = facts.model == -1 ? "" : app().versionBuffer;
  items = unit_items(facts.protocol);

  std::vector<size_t> order;
  for (size_t i = 0; i < items.size(); ++i)
    if (!wanted || wanted(items[i])) order.push_back(i);
  const int n = int(order.size());
  bool axisRead = facts.protocol == ProgramProtocol::Page && slotsWanted, portOpen = true;
  app().stopRequested = false;
  for (int k = 1; k <= n; ++k) {
    UnitItem& item = items[order[size_t(k - 1)]];
    {
      ItemOperator scope(outer, std::to_string(k) + "/" + std::to_string(n));
      scope.ProgressText(" ");
      if (item.kind == ItemKind::Correction) {
        // The tables come through the channel, which wants the port to itself.
        if (portOpen) rs.Close();
        portOpen = false;
        ReadTable(item);
      } else if (rs.linkState == -1 || !portOpen) {
        item.state = ItemState::Failed;
        item.why = "связь потеряна";
      } else if (item.kind == ItemKind::Parameters) {
        ReadMemory(rs, item);
      } else {
        // The page transfer reads in the number formats of the unit's channels.
        if (facts.protocol == ProgramProtocol::Page && !axisRead) {
          if (!ReadAxisTable(rs)) {
            item.state = ItemState::Failed;
          } else {
            axisRead = true;
          }
        }
        if (item.state != ItemState::Failed) ReadSlot(rs, facts.protocol, item);
      }
      if (item.state == ItemState::Failed && !scope.problems().empty())
        item.why = item.why.empty() ? scope.problems() : scope.problems() + "; " + item.why;
      // A text that drew a message (a short page, a wrong checksum) is not a sound copy;
      // nor is a page slot "empty" whose answer never came whole: only the unit says that.
      const bool unsound = item.state == ItemState::Held ||
                           (item.state == ItemState::Empty && facts.protocol == ProgramProtocol::Page && is_slot(item));
      if (unsound && !scope.problems().empty()) {
        item.state = ItemState::Failed;
        item.why = scope.problems();
      }
      outer.ProgressPos(0);
    }
    const bool goOn = !done || done(k, n, item);
    outer.PumpPendingMessages();
    if ((!goOn || app().stopRequested) && k < n) {
      if (stopped) *stopped = app().stopRequested;
      app().stopRequested = false;
      return false;
    }
  }
  return true;
}

}  // namespace kor
