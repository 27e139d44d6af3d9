// Message boxes, the operator interface on the main window, the message pump,
// fonts, and the hooks through which tests answer boxes and dialogs.
#include <windows.h>

#include <commctrl.h>

#include "app/operator.h"
#include "gui/resource.h"
#include "gui/wide_text.h"
#include "gui/window.h"

namespace kor::gui {

namespace {

// Empty by default. When set, Box and the dialog-ready message go to the test code instead.
MessageBoxHook g_boxHook;
DialogHook g_dialogHook;

// A value outside the enum gives 0, which means no icon.
UINT IconFlags(Icon icon) {
  switch (icon) {
    case Icon::Error: return MB_ICONERROR;
    case Icon::Warning: return MB_ICONWARNING;
    case Icon::Information: return MB_ICONINFORMATION;
    case Icon::Question: return MB_ICONQUESTION;
  }
  return 0;
}

// Carries out Operator on the main window: messages become boxes, progress goes to IDC_PROGRESS
// and IDC_PROGRESS_TEXT, and Stop drives the IDC_STOP button. Message uses the given owner if
// there is one; AskYesNo always uses the main window.
class WindowOperator : public Operator {
 public:
  void Message(const char* text, const char* caption, Icon icon, Handle owner) override {
    Box(owner ? static_cast<HWND>(owner) : MainWindow(), text, caption, MB_OK | IconFlags(icon));
  }
  bool AskYesNo(const char* text, const char* caption) override {
    return Box(MainWindow(), text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  void ProgressRange(int low, int high) override {
    SendDlgItemMessageW(MainWindow(), IDC_PROGRESS, PBM_SETRANGE32, WPARAM(low), LPARAM(high));
  }
  void ProgressPos(int pos) override { SendDlgItemMessageW(MainWindow(), IDC_PROGRESS, PBM_SETPOS, WPARAM(pos), 0); }
  void ProgressText(const char* text) override {
    SendItemText(MainWindow(), IDC_PROGRESS_TEXT, WM_SETTEXT, 0, text);
  }
  void ProgressFont(bool italic, int control) override { SetProgressFont(italic, control); }
  void PumpPendingMessages() override { gui::PumpPendingMessages(); }
  void Stop(StopButton what) override {
    switch (what) {
      case StopButton::Show: ShowItem(IDC_STOP, true); break;
      case StopButton::Hide: ShowItem(IDC_STOP, false); break;
      // Puts back the caption that Dispatch replaces while stopping.
      case StopButton::ResetText: SetItemText(MainWindow(), IDC_STOP, "Стоп"); break;
    }
  }
};

}  // namespace

// One instance, built on the first call.
Operator& window_operator() {
  static WindowOperator o;
  return o;
}

void SetMessageBoxHook(MessageBoxHook hook) { g_boxHook = std::move(hook); }

// The hook receives the narrow strings and returns what MessageBoxW would.
int Box(HWND owner, const char* text, const char* caption, UINT type) {
  if (g_boxHook) return g_boxHook(owner, text, caption, type);
  return MessageBoxW(owner, W(text).c_str(), W(caption).c_str(), type);
}

void SetDialogHook(DialogHook hook) { g_dialogHook = std::move(hook); }

// Posts only when a hook is set, so without tests a dialog gets no extra message.
void PostDialogReady(HWND dialog, int resourceId) {
  if (g_dialogHook) PostMessageW(dialog, kDialogReady, WPARAM(resourceId), 0);
}

// Returns true for kDialogReady even without a hook, so the dialog procedure treats the message as
// handled.
bool HandleDialogReady(HWND dialog, UINT msg, WPARAM wp) {
  if (msg != kDialogReady) return false;
  if (g_dialogHook) g_dialogHook(dialog, int(wp));
  return true;
}

void PumpPendingMessages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // The operation that pumps must not swallow the end of the program: the
      // message loop gets it again once the operation is over.
      PostQuitMessage(int(m.wParam));
      return;
    }
    // Every pending message of the thread is drained, for all windows, until the queue is empty.
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// One font per italic flag, created on first use and kept for the rest of the run. The positive
// height 12 is a cell height.
HFONT ShellFont(bool italic) {
  static HFONT fonts[2] = {};
  HFONT& f = fonts[italic ? 1 : 0];
  if (!f)
    f = CreateFontW(12, 0, 0, 0, FW_NORMAL, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg");
  return f;
}

HFONT ProgressFont(bool italic) {
  static HFONT fonts[2] = {};
  HFONT& f = fonts[italic ? 1 : 0];
  // The height -9 asks for a character height of 9, and weight 700 is bold.
  if (!f)
    f = CreateFontW(-9, 0, 0, 0, 700, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Verdana");
  return f;
}

void SetProgressFont(bool italic, int control) {
  SendDlgItemMessageW(MainWindow(), control, WM_SETFONT, WPARAM(ProgressFont(italic)), TRUE);
}

void ShowItem(int id, bool shown) {
  HWND h = GetDlgItem(MainWindow(), id);
  // An id with no control is ignored.
  if (h) ShowWindow(h, shown ? SW_SHOW : SW_HIDE);
}

}  // namespace kor::gui
