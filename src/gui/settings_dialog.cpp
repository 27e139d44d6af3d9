// The status area (adapter found or not, port and speed) and the settings
// dialog (187) where port, speed and data folder are chosen.
#include <windows.h>

#include <commctrl.h>
#include <dbt.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "app/adapters.h"
#include "app/settings.h"
#include "gui/resource.h"
#include "gui/wide_text.h"
#include "gui/window.h"
#include "link/port_url.h"

namespace kor::gui {

namespace {

// Created once by CreateLabelTip; SetLabelTip only changes its text.
HWND g_labelTip = nullptr;

// TTM_UPDATETIPTEXTW finds the tool by hwnd and uId, which must match those used in
// CreateLabelTip. It therefore needs CreateLabelTip to have run first, as RefreshConnection
// ensures.
void SetLabelTip(const char* text) {
  std::wstring wide = W(text);
  TOOLINFOW ti = {};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND;
  ti.hwnd = MainWindow();
  ti.uId = UINT_PTR(GetDlgItem(MainWindow(), IDC_PORT_LABEL));
  ti.lpszText = wide.data();
  SendMessageW(g_labelTip, TTM_UPDATETIPTEXTW, 0, LPARAM(&ti));
}

void CreateLabelTip() {
  // RefreshConnection runs on every device change; this check keeps the tooltip from being added
  // again.
  if (g_labelTip && IsWindow(g_labelTip)) return;
  HWND w = MainWindow();
  g_labelTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, w, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  TOOLINFOW ti = {};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = w;
  ti.uId = UINT_PTR(GetDlgItem(w, IDC_PORT_LABEL));
  ti.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(g_labelTip, TTM_ADDTOOLW, 0, LPARAM(&ti));
}

// A URL is longer than any COM port name: the label takes the adapter text's
// room as well (with a network port the adapter does not matter), and stays on
// one line, ending in an ellipsis, rather than wrap out of sight.
void WidenPortLabel(HWND w) {
  HWND adapterText = GetDlgItem(w, IDC_ADAPTER_TEXT);
  HWND label = GetDlgItem(w, IDC_PORT_LABEL);
  ShowWindow(adapterText, SW_HIDE);
  RECT from, to;
  GetWindowRect(adapterText, &from);
  GetWindowRect(label, &to);
  // Both rectangles are converted from screen to client coordinates of the main window, as
  // MoveWindow expects for a child. The label then spans from the adapter text's left edge to its
  // own right edge, keeping its own top and height.
  MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&from), 2);
  MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&to), 2);
  MoveWindow(label, from.left, to.top, to.right - from.left, to.bottom - to.top, TRUE);
  SetWindowLongW(label, GWL_STYLE, GetWindowLongW(label, GWL_STYLE) | SS_ENDELLIPSIS);
}

// Indices follow BuildStatusImages' order: 0, 1, 2. ImageList_GetIcon makes a new icon on every
// call, and STM_SETICON returns the one it replaces. That old icon is destroyed so icons do not
// pile up.
void SetStatusIcon(int index) {
  HICON icon = ImageList_GetIcon(static_cast<HIMAGELIST>(app().statusImages), index, ILD_NORMAL);
  HICON old = reinterpret_cast<HICON>(SendDlgItemMessageW(MainWindow(), IDC_STATUS_ICON, STM_SETICON, WPARAM(icon), 0));
  if (old) DestroyIcon(old);
}

void FillAdapterList(HWND dlg) {
  SendDlgItemMessageW(dlg, IDC_SET_DEVICES, LB_RESETCONTENT, 0, 0);
  for (const std::string& line : AdapterListLines())
    SendItemText(dlg, IDC_SET_DEVICES, LB_ADDSTRING, 0, line.c_str());
}

void SelectCurrentPort(HWND dlg) {
  // COM1 sits at index 0, hence the -1. A comPort of 0 passes -1, which clears the selection.
  SendDlgItemMessageW(dlg, IDC_SET_PORT, CB_SETCURSEL, WPARAM(app().comPort - 1), 0);
}

// All 256 port names are added before selecting. The speed list is filled after the network-port
// branch, and the port form then trims the dialog.
void InitSettings(HWND dlg, LPARAM form) {
  AppState& a = app();
  a.settingsWindow = dlg;
  for (int n = 1; n <= 256; ++n) {
    char text[12];
    std::snprintf(text, sizeof text, "COM%d", n);
    SendItemText(dlg, IDC_SET_PORT, CB_ADDSTRING, 0, text);
  }
  SelectCurrentPort(dlg);
  FillAdapterList(dlg);
  SetItemText(dlg, IDC_SET_FOLDER, a.dataFolder);
  ShowWindow(GetDlgItem(dlg, IDC_SET_SPEED_LABEL), SW_SHOW);
  if (const char* url = NetworkPort()) {
    // Shown, not chosen: no COM port may stand in for it while the value is set.
    // The URL needs the speed label's room too.
    ShowWindow(GetDlgItem(dlg, IDC_SET_PORT), SW_HIDE);
    ShowWindow(GetDlgItem(dlg, IDC_SET_SPEED_LABEL), SW_HIDE);
    SetItemText(dlg, IDC_SET_PORT_URL, url);
    ShowWindow(GetDlgItem(dlg, IDC_SET_PORT_URL), SW_SHOW);
  }
  ShowWindow(GetDlgItem(dlg, IDC_SET_SPEED), SW_SHOW);
  // The order must match the index computed below and the speeds table in SpeedChosen.
  for (const char* s : {"115,2 Кбит/c", "200 Кбит/c", "2 Mбит/c"})
    SendItemText(dlg, IDC_SET_SPEED, CB_ADDSTRING, 0, s);
  // Only the three listed speeds map to an entry. Any other stored speed selects nothing and shows
  // an error box.
  const int speedIndex = a.speed == 115200 ? 0 : a.speed == 200000 ? 1 : a.speed == 2000000 ? 2 : -1;
  if (speedIndex >= 0)
    SendDlgItemMessageW(dlg, IDC_SET_SPEED, CB_SETCURSEL, WPARAM(speedIndex), 0);
  else
    Box(dlg, "Ошибка инициализации скорости порта", a.appName, MB_OK | MB_ICONERROR);
  if (form == SETTINGS_PORT_FORM) {
    for (int id : {IDC_SET_FOLDER_GROUP, IDC_SET_FOLDER, IDC_SET_CHANGE, IDC_SET_OPEN})
      ShowWindow(GetDlgItem(dlg, id), SW_HIDE);
    MoveWindow(GetDlgItem(dlg, IDC_SET_OK), 200, 155, 64, 24, TRUE);
    RECT r;
    GetWindowRect(MainWindow(), &r);
    // The port form is placed 20 and 40 pixels from the main window's top-left corner at a fixed
    // size of 287x215.
    MoveWindow(dlg, r.left + 20, r.top + 40, 287, 215, TRUE);
    SetText(dlg, "Настройки порта");
  }
}

void PortChosen(HWND dlg) {
  AppState& a = app();
  // The index plus one gives the COM number. Only a.comPort and the label change here.
  a.comPort = int(SendDlgItemMessageW(dlg, IDC_SET_PORT, CB_GETCURSEL, 0, 0)) + 1;
  SetPortLabel();
  Box(dlg, "Номер com порта изменен", a.appName, MB_OK | MB_ICONINFORMATION);
}

void SpeedChosen(HWND dlg) {
  AppState& a = app();
  const int index = int(SendDlgItemMessageW(dlg, IDC_SET_SPEED, CB_GETCURSEL, 0, 0));
  // CB_ERR (-1), or any index outside the three entries, shows an error and changes nothing.
  if (index < 0 || index > 2) {
    Box(dlg, "Ошибка изменения, попробуйте снова", a.appName, MB_OK | MB_ICONERROR);
    return;
  }
  const int speeds[3] = {115200, 200000, 2000000};
  a.speed = speeds[index];
  SetPortLabel();
  WriteSpeedSetting(a.speed);
  Box(dlg, "Скорость порта изменена", a.appName, MB_OK | MB_ICONINFORMATION);
}

void ChangeFolder(HWND dlg) {
  AppState& a = app();
  char path[MAX_PATH] = {};
  // On cancel the folder stays as it was. The new path is stored, cut to fit the buffer if needed,
  // then shown.
  if (!PickFolder(dlg, "Выберите папку для сохранения данных", path)) return;
  std::memset(a.dataFolder, 0, sizeof a.dataFolder);
  std::snprintf(a.dataFolder, sizeof a.dataFolder, "%s", path);
  WriteDataFolderSetting(a.dataFolder);
  SetItemText(dlg, IDC_SET_FOLDER, a.dataFolder);
}

}  // namespace

static FolderHook& folder_hook() {
  static FolderHook hook;
  return hook;
}

void SetFolderHook(FolderHook hook) { folder_hook() = std::move(hook); }

// With a hook set, the hook fills a string and false means cancelled. Otherwise the shell folder
// browser runs; path stays untouched when the browser is cancelled.
bool PickFolder(HWND owner, const char* title, char path[MAX_PATH]) {
  if (folder_hook()) {
    std::string chosen;
    if (!folder_hook()(chosen)) return false;
    std::snprintf(path, MAX_PATH, "%s", chosen.c_str());
    return true;
  }
  wchar_t display[MAX_PATH] = {};
  const std::wstring caption = W(title);
  BROWSEINFOW bi = {};
  bi.hwndOwner = owner;
  bi.pszDisplayName = display;
  bi.lpszTitle = caption.c_str();
  bi.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  // The new-style folder browser needs COM on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  LPITEMIDLIST item = SHBrowseForFolderW(&bi);
  bool chosen = false;
  if (item) {
    // Cleared first, so a failed conversion leaves an empty path and only the error box.
    path[0] = 0;
    wchar_t wide[MAX_PATH] = {};
    chosen = SHGetPathFromIDListW(item, wide) != 0;
    if (chosen) std::snprintf(path, MAX_PATH, "%s", FromW(wide).c_str());
    if (!chosen) Box(owner, "error: SHGetPathFromIDList", app().appName, MB_OK | MB_ICONERROR);
    CoTaskMemFree(item);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return chosen;
}

namespace {

INT_PTR CALLBACK SettingsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // The test hook's ready message is handled before any other message.
  if (HandleDialogReady(dlg, msg, wp)) return TRUE;
  switch (msg) {
    case WM_INITDIALOG:
      InitSettings(dlg, lp);
      PostDialogReady(dlg, IDD_SETTINGS);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_SET_PORT:
          if (HIWORD(wp) == CBN_SELCHANGE) PortChosen(dlg);
          break;
        case IDC_SET_SPEED:
          if (HIWORD(wp) == CBN_SELCHANGE) SpeedChosen(dlg);
          break;
        case IDC_SET_CHANGE: ChangeFolder(dlg); break;
        case IDC_SET_OPEN:
          ShellExecuteW(nullptr, nullptr, W(app().dataFolder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
          break;
        case IDC_SET_OK:
        // The dialog result is the id of the button pressed; WM_CLOSE ends it with 0.
        case IDCANCEL: EndDialog(dlg, LOWORD(wp)); break;
        default: break;
      }
      return TRUE;
    case WM_DEVICECHANGE:
      if (wp == DBT_DEVICEARRIVAL || wp == DBT_DEVICEREMOVECOMPLETE) FillAdapterList(dlg);
      // Reselects from a.comPort on every device message, since RefreshConnection may have changed
      // it.
      SelectCurrentPort(dlg);
      return TRUE;
    case WM_CLOSE: EndDialog(dlg, 0); return TRUE;
    case WM_DESTROY: app().settingsWindow = nullptr; return FALSE;
    default: return FALSE;
  }
}

}  // namespace

// 16x15 images in the order 0, 1, 2 that SetStatusIcon uses, with that light grey as the
// transparent colour. The list is kept in AppState.
void BuildStatusImages() {
  const int bitmaps[3] = {IDB_STATUS_ON, IDB_STATUS_BUSY, IDB_STATUS_OFF};
  HIMAGELIST list = ImageList_Create(16, 15, ILC_COLOR32 | ILC_MASK, 3, 0);
  for (int id : bitmaps) {
    HBITMAP b = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
    ImageList_AddMasked(list, b, RGB(235, 235, 235));
    DeleteObject(b);
  }
  app().statusImages = list;
}

void ReadNetworkPortSetting() {
  const std::string url = PortSetting();
  PortUrl parsed;
  // Only a URL that parses is copied; otherwise portPath keeps what it had.
  if (parse_port_url(url, parsed)) std::snprintf(app().portPath, sizeof app().portPath, "%s", url.c_str());
}

// Returns null unless portPath is in network form, so callers read null as "no network port".
const char* NetworkPort() { return is_network_port(app().portPath) ? app().portPath : nullptr; }

// With a network port the icon still tells of the adapter; the label tells of the port.
void RefreshConnection() {
  AppState& a = app();
  HWND w = MainWindow();
  const AdapterScan s = ScanAdapters();
  CreateLabelTip();
  // With no adapter, the labels are blanked, icon 2 is shown and the tip is emptied.
  // adapterConnected is false, so the label only stays clickable with a network port.
  if (!s.any) {
    a.adapterConnected = false;
    SetItemText(w, IDC_PORT_LABEL, " ");
    SetItemText(w, IDC_ADAPTER_TEXT, " ");
    SetStatusIcon(2);
    SetLabelTip("");
  } else {
    const AdapterEntry& e = s.table[s.chosen];
    a.adapterConnected = true;
    // The COM number comes from the chosen entry and replaces any earlier choice.
    a.comPort = PortNumberOf(e.portCopy);
    SetItemText(w, IDC_ADAPTER_TEXT, "КОР подключен");
    SetStatusIcon(0);
    SetItemText(w, IDC_PORT_LABEL, PortLabelText(e.portName, a.speed));
    SetLabelTip("щелкните чтобы изменить настройки");
    // Tests the first table entry, whichever entry was chosen.
    if (std::strcmp(s.table[0].serial, kBoardSerial) == 0) SetItemText(w, IDC_ADAPTER_TEXT, "Плата подключена");
  }
  // With a network port, the label is widened and rewritten after the adapter branch, so the URL
  // replaces the COM text.
  if (NetworkPort()) {
    WidenPortLabel(w);
    SetPortLabel();
    SetLabelTip("щелкните чтобы изменить настройки");
  }
}

void SetPortLabel() {
  const AppState& a = app();
  if (const char* url = NetworkPort()) {
    // Whole: the 19 characters a COM port's label is cut to would lose the port
    // number. With no name PortLabelText gives the speed alone.
    SetItemText(MainWindow(), IDC_PORT_LABEL, url + PortLabelText("", a.speed));
    return;
  }
  char name[16];
  // For comPort 3, "COM3" is passed with the speed to PortLabelText.
  std::snprintf(name, sizeof name, "COM%d", a.comPort);
  SetItemText(MainWindow(), IDC_PORT_LABEL, PortLabelText(name, a.speed));
}

// Decides both the hand cursor and whether a click on the label opens the port settings.
bool PortLabelClickable() { return app().adapterConnected || NetworkPort(); }

void PortLabelCursor() { SetCursor(LoadCursor(nullptr, PortLabelClickable() ? IDC_HAND : IDC_ARROW)); }

// Runs modally. SETTINGS_PORT_FORM reaches InitSettings as the WM_INITDIALOG lParam.
INT_PTR SettingsDialog(HWND owner, bool portForm) {
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTINGS), owner, SettingsProc,
                         portForm ? SETTINGS_PORT_FORM : 0);
}

}  // namespace kor::gui
