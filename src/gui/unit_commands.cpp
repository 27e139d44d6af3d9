// The menu's whole-unit items: a backup of the unit with the progress in the
// main window and Stop after the current item, and a compare of the unit with
// a backup folder.
#include <cstdio>
#include <string>

#include "app/app_state.h"
#include "app/operator.h"
#include "gui/resource.h"
#include "gui/window.h"
#include "app/file_system.h"
#include "link/rs232.h"
#include "report/report.h"
#include "unit/unit_backup.h"
#include "unit/unit_compare.h"

namespace kor::gui {

namespace {

// The result boxes go through the operator like every other message: a logged
// run then records them, and a failure ends its log with exit status 1.
void Say(HWND main, const std::string& text, Icon icon) { op().Message(text.c_str(), app().appName, icon, main); }

// Passes everything on, and keeps the text of a failure the window stays
// silent about, for a whole-unit item that must not end unnoticed.
class SilentNoted : public Operator {
 public:
  explicit SilentNoted(std::string& said) : outer_(op()), said_(said) { set_operator(this); }
  ~SilentNoted() override { set_operator(&outer_); }
  void Message(const char* text, const char* caption, Icon icon, Handle owner) override {
    outer_.Message(text, caption, icon, owner);
  }
  bool AskYesNo(const char* text, const char* caption) override { return outer_.AskYesNo(text, caption); }
  void ProgressRange(int low, int high) override { outer_.ProgressRange(low, high); }
  void ProgressPos(int pos) override { outer_.ProgressPos(pos); }
  void ProgressText(const char* text) override { outer_.ProgressText(text); }
  void ProgressFont(bool italic, int control) override { outer_.ProgressFont(italic, control); }
  void PumpPendingMessages() override { outer_.PumpPendingMessages(); }
  void Stop(StopButton what) override { outer_.Stop(what); }
  void SilentFailure(const char* what) override {
    if (said_.empty()) said_ = what;
    outer_.SilentFailure(what);
  }
  void SilentWarning(const char* what) override { outer_.SilentWarning(what); }
  void Note(const char* text) override { outer_.Note(text); }

 private:
  Operator& outer_;
  std::string& said_;
};

// The folder of the backup this run made last, for its report.
std::string& last_backup() {
  static std::string folder;
  return folder;
}

OpenPageHook& open_page_hook() {
  static OpenPageHook hook;
  return hook;
}

int Count(const BackupSummary& s, ItemKind kind) {
  int n = 0;
  for (const UnitItem& i : s.items) n += i.kind == kind && i.state == ItemState::Held;
  return n;
}

}  // namespace

void UnitBackupCommand(HWND main) {
  if (CRs232::PortInUse()) {
    Say(main, "Com порт занят", Icon::Error);
    return;
  }
  Operator& o = window_operator();
  o.ProgressFont(false, kProgressText);
  o.Stop(StopButton::Show);
  BackupSummary s;
  const bool ran = BackupUnit("", s);
  o.Stop(StopButton::ResetText);
  o.Stop(StopButton::Hide);
  o.ProgressPos(0);
  o.ProgressText(" ");
  if (ran) last_backup() = s.folder;
  if (!ran) {
    // The window says nothing when the link check goes unanswered; a backup must not end unnoticed.
    if (s.unreached) Say(main, "КОР не отвечает, резервная копия не сделана", Icon::Error);
    return;
  }
  char counts[200];
  std::snprintf(counts, sizeof counts,
                "программ: %d, подпрограмм: %d, параметры: %s, таблиц коррекции: %d, пустых слотов: %d",
                Count(s, ItemKind::Program), Count(s, ItemKind::Subprogram),
                Count(s, ItemKind::Parameters) ? "да" : "нет", Count(s, ItemKind::Correction), s.empty);
  if (s.complete) {
    Say(main, "Резервная копия КОР сохранена:\n" + s.folder + "\n" + counts, Icon::Information);
    return;
  }
  std::string failed;
  for (const UnitItem& i : s.items)
    if (i.state == ItemState::Failed) failed += "\n" + item_name(i) + (i.why.empty() ? "" : ": " + i.why);
  Say(main,
      "Резервная копия не завершена" + std::string(s.stopped ? " (остановлено)" : "") + ":\n" + s.folder + "\n" +
          counts + failed,
      Icon::Error);
}

void UnitCompareCommand(HWND main) {
  if (CRs232::PortInUse()) {
    Say(main, "Com порт занят", Icon::Error);
    return;
  }
  char folder[MAX_PATH] = {};
  if (!PickFolder(main, "Выберите папку резервной копии КОР", folder)) return;
  std::vector<UnitItem> saved, live;
  Manifest m;
  std::string error;
  if (!LoadBackupItems(folder, saved, m, error)) {
    Say(main, error, Icon::Error);
    return;
  }
  Operator& o = window_operator();
  o.ProgressFont(false, kProgressText);
  UnitFacts facts;
  bool read;
  std::string silent;
  {
    const SilentNoted noted(silent);
    read = ReadUnit(live, facts, {}, {});
  }
  o.ProgressPos(0);
  o.ProgressText(" ");
  if (!read && live.empty()) {
    // Other failures have said so already; an unanswered link check has not.
    if (!silent.empty()) Say(main, silent + ", сравнение не сделано", Icon::Error);
    return;
  }
  std::string lines;
  for (const ItemVerdict& v : compare_items(live, saved, "unit", "backup"))
    if (!v.same) lines += "\n" + v.name + ": " + v.verdict;
  if (lines.empty()) {
    Say(main, "КОР совпадает с резервной копией\n" + std::string(folder), Icon::Information);
    return;
  }
  Say(main, "КОР отличается от резервной копии " + std::string(folder) + ":" + lines, Icon::Warning);
}

void SetOpenPageHook(OpenPageHook hook) { open_page_hook() = std::move(hook); }

void UnitReportCommand(HWND main) {
  char folder[MAX_PATH] = {};
  if (!last_backup().empty() && fsys::dir_exists(last_backup().c_str()))
    std::snprintf(folder, sizeof folder, "%s", last_backup().c_str());
  else if (!PickFolder(main, "Выберите папку резервной копии КОР", folder))
    return;
  std::string html, error;
  if (!report::backup_page(folder, {}, html, error)) {
    Say(main, error, Icon::Error);
    return;
  }
  const std::string page = report::default_page_path(folder);
  if (!report::save_page(page, html)) {
    Say(main, "Не удалось записать файл " + page, Icon::Error);
    return;
  }
  if (open_page_hook()) open_page_hook()(page);
  else if (!fsys::open_document(page.c_str())) Say(main, "Отчёт сохранен:\n" + page, Icon::Information);
}

}  // namespace kor::gui
