// The about box "О программе KorSync" (136): version, build, and how to reach
// the maker.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "app/version.h"
#include "gui/aux_resource.h"
#include "gui/aux_windows.h"
#include "gui/resource.h"
#include "gui/wide_text.h"
#include "gui/window.h"

// Set by the build (KORSYNC_MAKER_PHONE, KORSYNC_MAKER_URL).
#ifndef KORSYNC_MAKER_PHONE
#define KORSYNC_MAKER_PHONE ""
#endif
#ifndef KORSYNC_MAKER_URL
#define KORSYNC_MAKER_URL ""
#endif

namespace kor::gui {

namespace {

// Empty when the build defines nothing; the phone line is then blank and the link does nothing.
constexpr char kMakerPhone[] = KORSYNC_MAKER_PHONE;
constexpr char kMakerUrl[] = KORSYNC_MAKER_URL;

// The address as shown: without its scheme.
const char* ShownUrl() {
  const char* sep = std::strstr(kMakerUrl, "://");
  return sep ? sep + 3 : kMakerUrl;
}

void InitAbout(HWND dlg) {
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_KORSYNC));
  SendDlgItemMessageW(dlg, IDC_ABOUT_ICON, STM_SETICON, WPARAM(icon), 0);
  SetItemText(dlg, IDC_ABOUT_BUILD, build_text());
  SetItemText(dlg, IDC_ABOUT_VERSION, app().versionText);
  char phone[96];
  // "тел. " is prefixed only when a phone is set; snprintf cuts longer text at 95 characters.
  std::snprintf(phone, sizeof phone, kMakerPhone[0] ? "тел. %s" : "%s", kMakerPhone);
  SetItemText(dlg, IDC_ABOUT_PHONE, phone);
  char link[300];
  // The <a> tags make the link control draw the text as a clickable link.
  std::snprintf(link, sizeof link, "<a>%s</a>", ShownUrl());
  SetItemText(dlg, IDC_ABOUT_LINK, link);
}

INT_PTR CALLBACK AboutProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // Checked before the switch so the posted ready message reaches the dialog hook and not the
  // normal handling.
  if (HandleDialogReady(dlg, msg, wp)) return TRUE;
  switch (msg) {
    case WM_INITDIALOG:
      InitAbout(dlg);
      // Posted after init, so the hook runs only once the modal loop is taking messages.
      PostDialogReady(dlg, IDD_ABOUT);
      return TRUE;
    case WM_NOTIFY: {
      const auto* h = reinterpret_cast<const NMHDR*>(lp);
      // A click and Enter both open the full URL, scheme included, in the shell's handler.
      if (h->idFrom == IDC_ABOUT_LINK && (h->code == UINT(NM_CLICK) || h->code == UINT(NM_RETURN)) && kMakerUrl[0])
        ShellExecuteW(nullptr, L"open", W(kMakerUrl).c_str(), nullptr, nullptr, SW_SHOW);
      return FALSE;
    }
    case WM_COMMAND:
      // OK and Cancel both end the dialog with 0; the box returns nothing.
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, 0);
      return TRUE;
    case WM_CLOSE: EndDialog(dlg, 0); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void AboutDialog(HWND owner) {
  // The link control's class is registered on request.
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LINK_CLASS};
  InitCommonControlsEx(&icc);
  // Modal: returns once EndDialog runs.
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutProc, 0);
}

}  // namespace kor::gui
