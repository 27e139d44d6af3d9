// The main window (dialog 100): its initialisation, its commands and the
// messages it answers itself.
#include <windows.h>

#include <commctrl.h>
#include <dbt.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/file_ls.h"
#include "app/settings.h"
#include "app/version.h"
#include "firmware/flashing.h"
#include "gui/aux_windows.h"
#include "gui/resource.h"
#include "gui/wide_text.h"
#include "gui/window.h"
#include "link/logged_port.h"
#include "link/rs232.h"
#include "params/param_memory.h"
#include "protocol/clock.h"
#include "transfer/correction.h"
#include "transfer/program_read.h"
#include "transfer/program_write.h"

namespace kor::gui {

namespace {

// Returns the zero-based selection of a combo box on the main window, or CB_ERR (-1) when nothing
// is selected. ReadByKind passes this index on unchanged.
int ComboSelection(int id) { return int(SendDlgItemMessageW(MainWindow(), id, CB_GETCURSEL, 0, 0)); }

// Adds the numbers 1 to count, zero-padded to three digits ("001" to "020" for count 20), then one
// more entry after them, and selects index 0. Index n-1 therefore stands for number n, and the
// closing entry sits at index count.
void FillNumberList(HWND w, int id, int count) {
  for (int n = 1; n <= count; ++n) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", n);
    SendItemText(w, id, CB_ADDSTRING, 0, text);
  }
  SendItemText(w, id, CB_ADDSTRING, 0, "Всё");
  SendDlgItemMessageW(w, id, CB_SETCURSEL, 0, 0);
}

// Builds an image list of n resource bitmaps, where pixels of the mask colour become transparent.
// Each bitmap is deleted right after adding, because the image list keeps its own copy.
HIMAGELIST MaskedImages(int cx, int cy, const int* bitmaps, int n, COLORREF mask) {
  HIMAGELIST list = ImageList_Create(cx, cy, ILC_COLOR32 | ILC_MASK, n, 0);
  for (int i = 0; i < n; ++i) {
    HBITMAP b = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmaps[i]));
    ImageList_AddMasked(list, b, mask);
    DeleteObject(b);
  }
  return list;
}

// TTS_ALWAYSTIP shows tips even while the window is inactive, and TTS_NOPREFIX keeps ampersands in
// the text as they are.
HWND MakeTooltip(HWND owner) {
  return CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// TTF_IDISHWND makes uId the control's own handle, so the tip covers the whole control.
// TTF_SUBCLASS lets the tooltip watch the mouse itself, so nothing has to relay messages to it.
// The wide buffer only has to live through the synchronous TTM_ADDTOOLW call.
void AddWindowTool(HWND tip, HWND owner, HWND tool, const char* text) {
  std::wstring wide = W(text);
  TOOLINFOW ti = {};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = owner;
  ti.uId = UINT_PTR(tool);
  ti.lpszText = wide.data();
  SendMessageW(tip, TTM_ADDTOOLW, 0, LPARAM(&ti));
}

// Sets the caption, then attaches a one-image list (15x15, black transparent) drawn left of the
// text. The list is not freed here, because the button keeps drawing from it.
void ButtonIcon(HWND w, int id, const char* text, int bitmap) {
  SetItemText(w, id, text);
  HIMAGELIST list = MaskedImages(15, 15, &bitmap, 1, RGB(0, 0, 0));
  BUTTON_IMAGELIST bi = {};
  bi.himl = list;
  bi.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
  SendDlgItemMessageW(w, id, BCM_SETIMAGELIST, 0, LPARAM(&bi));
}

// The branch follows the old value of a.topmost, and the flag is flipped last. This keeps the menu
// check, the z-order and the flag in step.
void ToggleTopmost() {
  AppState& a = app();
  HMENU menu = GetMenu(MainWindow());
  if (!a.topmost) {
    CheckMenuItem(menu, IDM_TOPMOST, MF_BYCOMMAND | MF_CHECKED);
    SetWindowPos(MainWindow(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  } else {
    CheckMenuItem(menu, IDM_TOPMOST, MF_BYCOMMAND | MF_UNCHECKED);
    SetWindowPos(MainWindow(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  a.topmost = !a.topmost;
}

// Only mirrors app().fastMode onto the menu check mark; the mode itself is not changed.
void ShowFastMode() {
  CheckMenuItem(GetMenu(MainWindow()), IDM_FAST, MF_BYCOMMAND | (app().fastMode ? MF_CHECKED : MF_UNCHECKED));
}

// Stored at once, like the other settings: the next start keeps it.
void ToggleFastMode() {
  app().fastMode = !app().fastMode;
  WriteFastSetting(app().fastMode);
  ShowFastMode();
}

// ShellExecuteW returns a value above 32 on success. If the subfolder cannot be opened (for
// example, it does not exist), the data folder itself is opened instead. Paths longer than the
// 520-byte buffer are cut by snprintf.
void OpenDataSubFolder(const char* sub) {
  const AppState& a = app();
  char path[520];
  std::snprintf(path, sizeof path, "%s\\%s", a.dataFolder, sub);
  if (INT_PTR(ShellExecuteW(nullptr, nullptr, W(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL)) <= 32)
    ShellExecuteW(nullptr, nullptr, W(a.dataFolder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Runs once, from WM_INITDIALOG. The window handle and control handles are stored in AppState
// before the settings are read and the connection is refreshed.
void InitMainWindow(HWND w) {
  AppState& a = app();
  a.mainWindow = w;
  DWORD v = GetVersion();
  // GetVersion keeps the major version in the low byte of the low word and the minor version in
  // the high byte, so this gives major*10+minor: 6.1 becomes 61 and 10.0 becomes 100. Paint
  // compares this value with 100.
  a.windowsVersion = HIBYTE(LOWORD(v)) + 10 * LOBYTE(LOWORD(v));

  a.tabControl = GetDlgItem(w, IDC_TAB);
  a.progressBar = GetDlgItem(w, IDC_PROGRESS);
  a.fileBox = GetDlgItem(w, IDC_FILE_BOX);
  // The item is checked here, and ToggleTopmost at the end of this function sets the check again
  // from a.topmost.
  CheckMenuItem(GetMenu(w), IDM_TOPMOST, MF_BYCOMMAND | MF_CHECKED);
  SendItemText(w, IDC_DIRECTION, CB_ADDSTRING, 0, "+");
  SendItemText(w, IDC_DIRECTION, CB_ADDSTRING, 0, "-");
  SendDlgItemMessageW(w, IDC_DIRECTION, CB_SETCURSEL, 0, 0);
  FillNumberList(w, IDC_PROGRAM_NO, 20);
  FillNumberList(w, IDC_SUBPROGRAM_NO, 50);

  // Order matters here. RefreshConnection takes the status icon from the image list built first,
  // builds the label text from a.speed, and checks NetworkPort(). All three must therefore be
  // ready before it runs.
  BuildStatusImages();
  ReadSpeedSetting();
  ReadFastSetting();
  ShowFastMode();
  ReadNetworkPortSetting();
  RefreshConnection();

  HWND tab = GetDlgItem(w, IDC_TAB);
  // Three equal strips, as the tooltips and the painted frame expect them.
  RECT r;
  GetClientRect(tab, &r);
  // Each tab is 75 pixels wide and as tall as the control's client area; if that height is 4 or
  // less, 18 is used.
  SendMessageW(tab, TCM_SETITEMSIZE, 0, MAKELPARAM(75, r.bottom > 4 ? r.bottom : 18));
  // The items carry only an image index and no text. They show nothing until the image list is set
  // below.
  for (int i = 0; i < 3; ++i) {
    TCITEMW item = {};
    item.mask = TCIF_IMAGE;
    item.iImage = i;
    SendMessageW(tab, TCM_INSERTITEMW, WPARAM(i), LPARAM(&item));
  }
  SendMessageW(tab, TCM_SETCURSEL, 0, 0);
  // Called directly because TCM_SETCURSEL does not send TCN_SELCHANGE, so MainWindowProc would
  // never switch the page.
  SwitchTab(0);
  const int tabImages[3] = {IDB_TAB_READ, IDB_TAB_SEND, IDB_TAB_SETUP};
  SendMessageW(tab, TCM_SETIMAGELIST, 0, LPARAM(MaskedImages(56, 13, tabImages, 3, RGB(0, 0, 0))));

  CreateTabTooltips(w);
  CreateFileBoxTooltip(w);
  // This one tooltip window serves all three buttons below.
  HWND tip = MakeTooltip(w);
  AddWindowTool(tip, w, GetDlgItem(w, IDC_SAVE), "сохранить данные на ПК");
  AddWindowTool(tip, w, GetDlgItem(w, IDC_BROWSE), "выбрать файл для загрузки в КОР");
  AddWindowTool(tip, w, GetDlgItem(w, IDC_LOAD), "загрузить выбранный файл в КОР");

  ButtonIcon(w, IDC_SAVE, " Сохранить", IDB_SAVE_ICON);
  ButtonIcon(w, IDC_LOAD, " Загрузить", IDB_LOAD_ICON);

  SetText(w, "KorSync");
  init_program_version();
  ToggleTopmost();
  ReadDataFolderSetting();
  // Lets WM_DROPFILES reach MainWindowProc, which hands the drop to DropFiles.
  DragAcceptFiles(w, TRUE);
  // The notice is posted rather than shown at once, so the box appears only once the dialog is
  // running. MainWindowProc then clears the flag.
  if (a.registeredDefault) PostMessageW(w, kDefaultNotice, kDefaultNoticeParam, 0);
}

// " Сохранить": read from the unit by kind.
void ReadByKind() {
  // Each kind receives the raw combo index, including the closing list entry. Firmware has nothing
  // to read.
  switch (app().kind) {
    case DataKind::Program: ReadPrograms(ComboSelection(IDC_PROGRAM_NO)); break;
    case DataKind::Subprogram: ReadSubprograms(ComboSelection(IDC_SUBPROGRAM_NO)); break;
    case DataKind::Parameters: ReadParameterMemory(); break;
    case DataKind::Correction: ReadCorrectionTable(ComboSelection(IDC_DIRECTION)); break;
    case DataKind::Firmware: break;
  }
}

// Stops before the dialog when ProgramWriteMayStart refuses. The window is moved back whatever the
// dialog returns; only a result of 1 goes on to write.
void WriteProgramKind(DataKind kind) {
  if (!ProgramWriteMayStart()) return;
  INT_PTR r = DownloadDialog(MainWindow(), kind);
  // The dialog moved the window aside; back by as much.
  RECT now;
  GetWindowRect(MainWindow(), &now);
  MoveWindowTo(MainWindow(), now.left - 100, now.top);
  if (r != 1) return;
  if (kind == DataKind::Program)
    WriteProgram();
  else
    WriteSubprogram();
}

// " Загрузить": send the selected file by kind.
void SendByKind() {
  // Program and Subprogram share the download dialog. Correction has nothing to send.
  switch (app().kind) {
    case DataKind::Program:
    case DataKind::Subprogram: WriteProgramKind(app().kind); break;
    case DataKind::Parameters: WriteParametersCommand(); break;
    case DataKind::Firmware: FlashFirmware(); break;
    case DataKind::Correction: break;
  }
}

// Drops one leading space, because captions such as those set by ButtonIcon begin with one. On an
// empty string, text[0] is the terminating null, so an empty string is returned.
std::string ItemText(HWND w, int id) {
  const std::string text = ItemTextOf(w, id);
  return text[0] == ' ' ? text.substr(1) : text;
}

// How the exchange log names a command that may talk to the unit; empty for the rest.
std::string UnitCommandName(HWND w, int id) {
  wchar_t text[64] = {};
  switch (id) {
    case IDM_SETTINGS:
    case IDM_LINK_TEST:
    case IDM_PARAMS_EDITOR:
    case IDM_UNIT_BACKUP:
    // Menu text longer than 63 characters is cut off.
    case IDM_UNIT_COMPARE: GetMenuStringW(GetMenu(w), UINT(id), text, 64, MF_BYCOMMAND); return FromW(text);
    case IDC_PORT_LABEL: return "Настройки";
    case IDK_CONTROL: return "Управление";
    case IDC_SET_CLOCK: return ItemText(w, id);
    case IDC_SAVE:
    case IDC_LOAD: {
      const DataKind kind = app().kind;
      std::string name = ItemText(w, id) + ", " + ItemText(w, int(kind));
      if (id == IDC_SAVE && kind == DataKind::Program) name += " " + ItemText(w, IDC_PROGRAM_NO);
      if (id == IDC_SAVE && kind == DataKind::Subprogram) name += " " + ItemText(w, IDC_SUBPROGRAM_NO);
      if (id == IDC_LOAD) name += ": " + std::string(app().selectedFile);
      return name;
    }
    default: return "";
  }
}

// Declared ahead because Command calls it.
void Dispatch(HWND w, int id, LPARAM lp);

// A command that may talk to the unit is logged when the registry value "log"
// names a file (read each time, so a change needs no restart). One already
// being logged logs what the message pump runs meanwhile.
void Command(HWND w, int id, int code, LPARAM lp) {
  // Menus, accelerators and clicks; other notifications of the controls are not commands.
  if (code != 0 && code != 1) return;
  // While exchange_log() is active, the name stays empty, so a command run by the pump inside a
  // logged one starts no log of its own. LogSetting is read only for named commands.
  const std::string name = exchange_log() ? "" : UnitCommandName(w, id);
  const std::string file = name.empty() ? "" : LogSetting();
  if (file.empty()) {
    Dispatch(w, id, lp);
    return;
  }
  const AppState& a = app();
  char port[260] = {};
  // A network URL comes before the COM number; with neither, the port text stays empty.
  if (const char* url = NetworkPort())
    std::snprintf(port, sizeof port, "%s", url);
  else if (a.comPort)
    std::snprintf(port, sizeof port, "COM%d", a.comPort);
  LoggedRun log;
  // A file that cannot be opened must not keep the operator from the unit.
  const bool logged = log.Start(file, "KorSync " + name, port, a.speed);
  Dispatch(w, id, lp);
  // End runs only after a successful Start. It reports 1 when the run recorded a failure,
  // otherwise 0.
  if (logged) log.End(log.failed() ? 1 : 0);
}

void Dispatch(HWND w, int id, LPARAM lp) {
  AppState& a = app();
  switch (id) {
    case IDM_SETTINGS: SettingsDialog(w, false); break;
    case IDC_PORT_LABEL:
      if (PortLabelClickable()) SettingsDialog(w, true);
      break;
    case IDM_LINK_TEST: LinkTestDialog(w); break;
    // With 0xAFFF the editor also takes the command-line file.
    case IDM_PARAMS_EDITOR: ParamsEditor(w, lp == kCommandLineMarker); break;
    case IDM_ABOUT:
    case IDK_ABOUT: AboutDialog(w); break;
    case IDK_CONTROL: ControlDialog(w); break;
    case IDM_TOPMOST: ToggleTopmost(); break;
    case IDM_FAST: ToggleFastMode(); break;
    case IDM_OPEN_PARAMS: OpenDataSubFolder(kParametersFolder); break;
    case IDM_OPEN_PROGRAMS: OpenDataSubFolder(kProgramsFolder); break;
    case IDM_OPEN_SUBPROGRAMS: OpenDataSubFolder(kSubprogramsFolder); break;
    case IDM_UNIT_BACKUP: UnitBackupCommand(w); break;
    case IDM_UNIT_COMPARE: UnitCompareCommand(w); break;
    case IDM_UNIT_REPORT: UnitReportCommand(w); break;
    case IDK_OPEN_DATA: ShellExecuteW(nullptr, nullptr, W(a.dataFolder).c_str(), nullptr, nullptr, SW_SHOWNORMAL); break;
    // Both exit paths post WM_QUIT instead of destroying the dialog.
    case IDM_EXIT: PostQuitMessage(0); break;
    case IDM_INDICATION:
    case IDK_NOTHING: break;
    case IDC_KIND_PROGRAM:
    case IDC_KIND_SUBPROGRAM:
    case IDC_KIND_PARAMETERS:
    case IDC_KIND_CORRECTION:
    case IDC_KIND_FIRMWARE: SelectKind(id); break;
    case IDC_SET_CLOCK: SetUnitClock(); break;
    case IDC_SAVE: ReadByKind(); break;
    case IDC_LOAD: SendByKind(); break;
    case IDC_BROWSE: Browse(); break;
    // Only changes the caption and sets the flag. A running operation must check a.stopRequested,
    // and Operator::Stop(ResetText) puts the caption back.
    case IDC_STOP:
      SetItemText(w, IDC_STOP, "Завершаю...");
      a.stopRequested = true;
      break;
    default: break;
  }
}

// Fills the panel and outlines it with a 1-pixel pen; NULL_BRUSH keeps Rectangle from filling
// again. It then draws 76 white pixels over the top edge: tab 1 covers x from 83 up to 159, with
// 159 itself excluded. The pens are deleted only after the old pen is selected back.
void Paint(HWND w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT panel = {8, 31, 260, 235};
  FillRect(dc, &panel, GetSysColorBrush(COLOR_WINDOW));
  HPEN frame = CreatePen(PS_SOLID, 1, app().windowsVersion == 100 ? RGB(217, 217, 217) : RGB(145, 156, 156));
  HGDIOBJ old = SelectObject(dc, frame);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, panel.left, panel.top, panel.right, panel.bottom);
  SelectObject(dc, oldBrush);
  // Opens the frame under the selected tab.
  const int x = app().tab == 0 ? 9 : app().tab == 1 ? 83 : 157;
  HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  SelectObject(dc, white);
  MoveToEx(dc, x, 31, nullptr);
  LineTo(dc, x + 76, 31);
  SelectObject(dc, old);
  DeleteObject(white);
  DeleteObject(frame);
  EndPaint(w, &ps);
}

// In a dialog, returning a brush from WM_CTLCOLORSTATIC paints the control's background, and FALSE
// leaves the default. The kind test assumes the ids from IDC_KIND_PROGRAM to IDC_KIND_FIRMWARE are
// contiguous. System colour brushes are never deleted.
INT_PTR StaticColours(HDC dc, HWND control) {
  static HBRUSH windowBrush = GetSysColorBrush(COLOR_WINDOW);
  const int id = GetDlgCtrlID(control);
  if ((id >= IDC_KIND_PROGRAM && id <= IDC_KIND_FIRMWARE) || id == IDC_DIRECTION_LABEL || id == IDC_PROGRESS_TEXT) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return INT_PTR(windowBrush);
  }
  if (id == IDC_PORT_LABEL) {
    SetTextColor(dc, RGB(0, 0, 130));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return INT_PTR(GetSysColorBrush(COLOR_BTNFACE));
  }
  return FALSE;
}

}  // namespace

// TRUE means handled. WM_CTLCOLORSTATIC instead returns the brush itself, and WM_SETCURSOR puts
// its result in DWLP_MSGRESULT.
INT_PTR CALLBACK MainWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  AppState& a = app();
  switch (msg) {
    case WM_INITDIALOG: InitMainWindow(w); return TRUE;
    case WM_COMMAND: Command(w, LOWORD(wp), HIWORD(wp), lp); return TRUE;
    case WM_NOTIFY: {
      // Only a selection change of the tab control switches the page; every notification returns
      // FALSE.
      const NMHDR* h = reinterpret_cast<const NMHDR*>(lp);
      if (h->idFrom == IDC_TAB && h->code == UINT(TCN_SELCHANGE))
        SwitchTab(int(SendMessageW(h->hwndFrom, TCM_GETCURSEL, 0, 0)));
      return FALSE;
    }
    case WM_DROPFILES: DropFiles(reinterpret_cast<HDROP>(wp)); return TRUE;
    case WM_CLOSE: PostQuitMessage(0); return TRUE;
    case WM_DEVICECHANGE:
      // Only device arrival and removal trigger a new adapter scan.
      if (wp == DBT_DEVICEARRIVAL || wp == DBT_DEVICEREMOVECOMPLETE) RefreshConnection();
      return TRUE;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wp) == GetDlgItem(w, IDC_PORT_LABEL)) {
        PortLabelCursor();
        SetWindowLongPtrW(w, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case kDefaultNotice:
      // Clearing the flag makes any repeated notice show nothing.
      if (wp == kDefaultNoticeParam && a.registeredDefault) {
        Box(w, "Приложение установлено по умолчанию", a.appName, MB_OK | MB_ICONINFORMATION);
        a.registeredDefault = false;
      }
      return TRUE;
    case WM_PAINT: Paint(w); return TRUE;
    case WM_CTLCOLORSTATIC: return StaticColours(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
    default: break;
  }
  // closeMessage is set at run time, so it cannot be a case label; 0 means none. wp carries the
  // sender's window, so the copy that sent the message ignores it.
  if (a.closeMessage && msg == a.closeMessage) {
    // Another copy was started with a parameter file; give way unless the port is ours.
    if (reinterpret_cast<HWND>(wp) != w && !CRs232::PortInUse()) PostQuitMessage(0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace kor::gui
