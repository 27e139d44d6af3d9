// The program-download dialog (226): target slot and title before a program or
// subprogram file is written into the unit.
#include <windows.h>

#include <cstdio>
#include <string>

#include "gui/resource.h"
#include "gui/wide_text.h"
#include "gui/window.h"
#include "transfer/download_title.h"

namespace kor::gui {

namespace {

void ShowCounter(HWND dlg) {
  char text[64];
  // Shows the title's current byte length against 33, zero-padded: 7 characters give "07/33". The
  // limit is only shown here, not enforced.
  std::snprintf(text, sizeof text, "Заголовок (макс. %02d/33 символа):",
                int(ItemTextOf(dlg, IDC_DL_TITLE).size()));
  SetItemText(dlg, IDC_DL_COUNTER, text);
}

void InitDownload(HWND dlg, DataKind kind) {
  AppState& a = app();
  // The main window is moved 100 pixels right of its remembered place and the dialog 100 pixels
  // left, so the two sit side by side.
  const RECT r = RememberMainPlace();
  MoveWindowTo(MainWindow(), r.left + 100, r.top);
  MoveWindowTo(dlg, r.left - 100, r.top);
  const int slots = DownloadSlots(kind);
  // With no slots for this kind, the caption, title and slot list stay as in the resource; only
  // the counter is set.
  if (slots > 0) {
    std::string box = TextOf(static_cast<HWND>(a.fileBox));
    // The file box text is cut to kCaptionMax before it builds the caption and the proposed title.
    if (box.size() > size_t(kCaptionMax)) box.resize(size_t(kCaptionMax));
    SetText(dlg, DownloadCaption(box.c_str()));
    SetItemText(dlg, IDC_DL_TITLE, ProposedTitle(a.selectedFile, box.c_str()));
    const char* fmt = kind == DataKind::Program ? "Программа %03d" : "Подпрограмма %03d";
    // Slots are listed from 1 with three digits, e.g. "Программа 001"; list index 0 is slot 1.
    for (int n = 1; n <= slots; ++n) {
      char text[32];
      std::snprintf(text, sizeof text, fmt, n);
      SendItemText(dlg, IDC_DL_SLOT, CB_ADDSTRING, 0, text);
    }
    // The first slot is preselected.
    SendDlgItemMessageW(dlg, IDC_DL_SLOT, CB_SETCURSEL, 0, 0);
  }
  ShowCounter(dlg);
}

INT_PTR CALLBACK DownloadProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (HandleDialogReady(dlg, msg, wp)) return TRUE;
  switch (msg) {
    case WM_INITDIALOG:
      // DownloadDialog passes the kind through lParam.
      InitDownload(dlg, static_cast<DataKind>(lp));
      PostDialogReady(dlg, IDD_DOWNLOAD);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_DL_TITLE:
          if (HIWORD(wp) == EN_CHANGE) ShowCounter(dlg);
          break;
        case IDOK: {
          const std::string title = ItemTextOf(dlg, IDC_DL_TITLE);
          // The 0-based list index is stored; with an empty list CB_GETCURSEL gives CB_ERR (-1).
          StoreDownloadChoice(int(SendDlgItemMessageW(dlg, IDC_DL_SLOT, CB_GETCURSEL, 0, 0)), title.c_str());
          EndDialog(dlg, 1);
          break;
        }
        case IDCANCEL: EndDialog(dlg, 0); break;
        default: break;
      }
      return TRUE;
    case WM_CLOSE: EndDialog(dlg, 0); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

INT_PTR DownloadDialog(HWND owner, DataKind kind) {
  // 1 when OK stored a choice, 0 on cancel or close.
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DOWNLOAD), owner, DownloadProc,
                         LPARAM(kind));
}

}  // namespace kor::gui
