// The three tabs, the kind buttons, and choosing the file to send.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "gui/resource.h"
#include "gui/wide_text.h"
#include "gui/window.h"

namespace kor::gui {

namespace {

// One radio button per kind. SelectKind casts the button id straight to DataKind, so each
// IDC_KIND_ id must equal the DataKind value it stands for.
struct Kind {
  int id;
  const char* text;
  int row;  // y of the file box beside it
  const char* hint;
};
// The order sets where the buttons stand: CreateKindButtons starts at y 42 and adds 25 per entry
// (42, 67, 92, 117, 142). Each button then sits 3 px above its row (45, 70, 95, 120, 145).
const Kind kKinds[] = {
    {IDC_KIND_PROGRAM, "Программа", 45, "файл программы..."},
    {IDC_KIND_SUBPROGRAM, "Подпрограмма", 70, "файл подпрограммы..."},
    {IDC_KIND_PARAMETERS, "Параметры", 95, "файл параметров..."},
    {IDC_KIND_CORRECTION, "Коррекция", 120, "выберите файл..."},
    {IDC_KIND_FIRMWARE, "Прошивка", 145, "файл прошивки..."},
};

// Linear search; an unknown id gives nullptr, and SelectKind then falls back to row 45 and a
// generic hint.
const Kind* FindKind(int id) {
  for (const Kind& k : kKinds)
    if (k.id == id) return &k;
  return nullptr;
}

// GetDlgItem gives null for a button that is already gone (firmware on tab 0), so only existing
// buttons are destroyed.
void DestroyKindButtons() {
  for (const Kind& k : kKinds)
    if (HWND h = GetDlgItem(MainWindow(), k.id)) DestroyWindow(h);
}

// Builds the five buttons afresh on each tab switch, so the choice always starts at Программа.
void CreateKindButtons(int tab) {
  HWND w = MainWindow();
  int y = 42;
  for (const Kind& k : kKinds) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;
    // WS_GROUP on the first button starts the radio group that the arrow keys move within.
    if (k.id == IDC_KIND_PROGRAM) style |= WS_GROUP;
    HWND b = CreateWindowExW(0, L"BUTTON", W(k.text).c_str(), style, 25, y, 95, 20, w,
                             reinterpret_cast<HMENU>(INT_PTR(k.id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(b, WM_SETFONT, WPARAM(ShellFont(false)), TRUE);
    y += 25;
  }
  CheckDlgButton(w, IDC_KIND_PROGRAM, BST_CHECKED);
  // Sends the same command a click would, so the window's handling of a Программа click also runs
  // for the preset choice.
  SendMessageW(w, WM_COMMAND, IDC_KIND_PROGRAM, 0);
  EnableWindow(GetDlgItem(w, IDC_KIND_CORRECTION), FALSE);
  // Correction stays disabled on both tabs; tab 0 has no firmware button at all.
  if (tab == 0)
    DestroyWindow(GetDlgItem(w, IDC_KIND_FIRMWARE));
  else
    EnableWindow(GetDlgItem(w, IDC_KIND_CORRECTION), FALSE);
}

// The tool is looked up by the file box's handle (TTF_IDISHWND). It must match the tool added in
// CreateFileBoxTooltip, or nothing is updated. The wide text only has to live until SendMessageW
// returns.
void SetFileTooltip(const char* text) {
  std::wstring wide = W(text);
  TOOLINFOW ti = {};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND;
  ti.hwnd = MainWindow();
  ti.uId = UINT_PTR(app().fileBox);
  ti.lpszText = wide.data();
  SendMessageW(static_cast<HWND>(app().fileTooltip), TTM_UPDATETIPTEXTW, 0, LPARAM(&ti));
}

void FileBoxFont(bool italic) {
  SendMessageW(static_cast<HWND>(app().fileBox), WM_SETFONT, WPARAM(ShellFont(italic)), TRUE);
}

// Takes the part after the last backslash: "C:\\data\\a.koreep" gives "a.koreep", and a path
// without one comes back whole.
const char* BareName(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

struct BrowseKind {
  DataKind kind;
  const char* title;
  // The literal's own closing zero follows the last explicit one, giving WList its double-zero
  // end.
  const char* filter;  // pairs, each part ended by a zero
  bool inDataFolder;
};
// Correction has no entry, so Browse does nothing for that kind.
const BrowseKind kBrowse[] = {
    {DataKind::Program, "Программы",
     "Файл программы КОР *.txt\0*.txt\0Файл программы КОР *.bin\0*.bin\0", true},
    {DataKind::Subprogram, "Подпрограммы",
     "Файл Подпрограммы КОР *.txt\0*.txt\0Файл подпрограммы КОР *.bin\0*.bin\0", true},
    {DataKind::Parameters, "Параметры",
     "Файл параметров КОР *.koreep\0*.koreep\0Файл параметров КОР *.bin\0*.bin\0Все файлы *.*\0*.*\0", true},
    {DataKind::Firmware, "Прошивка", "Файл прошивки *.hex\0*.hex\0Все файлы *.*\0*.*\0", false},
};

}  // namespace

void SelectFile(const char* path, const char* shown) {
  AppState& a = app();
  FileBoxFont(false);
  SetText(static_cast<HWND>(a.fileBox), shown);
  // Clearing first leaves no tail of an older, longer path. snprintf cuts a path that is too long
  // to the buffer size minus one.
  std::memset(a.selectedFile, 0, sizeof a.selectedFile);
  std::snprintf(a.selectedFile, sizeof a.selectedFile, "%s", path);
  ShowItem(IDC_LOAD, true);
  // The box shows the short name, while the tooltip carries the full path.
  SetFileTooltip(a.selectedFile);
}

// Tab 0 shows save, tab 1 shows load with a file box, and any other tab shows only the clock
// button with no kind buttons.
void SwitchTab(int tab) {
  AppState& a = app();
  a.tab = tab;
  DestroyKindButtons();
  InvalidateRect(MainWindow(), nullptr, TRUE);
  // Hidden first so each case only has to show its own controls.
  for (int id : {IDC_DIRECTION, IDC_DIRECTION_LABEL, IDC_PROGRAM_NO, IDC_SUBPROGRAM_NO}) ShowItem(id, false);
  switch (tab) {
    case 0:
      CreateKindButtons(0);
      ShowItem(IDC_PROGRESS, true);
      ShowItem(IDC_SAVE, true);
      for (int id : {IDC_FILE_BOX, IDC_LOAD, IDC_BROWSE, IDC_SET_CLOCK}) ShowItem(id, false);
      ShowItem(IDC_PROGRESS_TEXT, true);
      break;
    case 1:
      CreateKindButtons(1);
      FileBoxFont(true);
      ShowItem(IDC_PROGRESS, true);
      ShowItem(IDC_BROWSE, true);
      for (int id : {IDC_SAVE, IDC_SET_CLOCK, IDC_DIRECTION, IDC_DIRECTION_LABEL}) ShowItem(id, false);
      ShowItem(IDC_PROGRESS_TEXT, true);
      break;
    default:
      for (int id : {IDC_PROGRESS, IDC_BROWSE, IDC_SAVE, IDC_LOAD, IDC_FILE_BOX, IDC_DIRECTION, IDC_DIRECTION_LABEL,
                     IDC_PROGRESS_TEXT})
        ShowItem(id, false);
      ShowItem(IDC_SET_CLOCK, true);
      break;
  }
}

void SelectKind(int id) {
  AppState& a = app();
  // In tab 1 the file box moves beside the chosen button (Параметры puts it at y 95). The earlier
  // file is forgotten, and Load stays hidden until a new file is picked.
  a.kind = static_cast<DataKind>(id);
  const Kind* k = FindKind(id);
  if (a.tab == 1) {
    HWND box = static_cast<HWND>(a.fileBox);
    MoveWindow(box, 125, k ? k->row : 45, 121, 16, TRUE);
    ShowWindow(box, SW_SHOW);
    FileBoxFont(true);
    SetText(box, k ? k->hint : "выберите файл...");
    ShowItem(IDC_LOAD, false);
    std::memset(a.selectedFile, 0, sizeof a.selectedFile);
    SetFileTooltip(a.selectedFile);
  } else if (a.tab == 0) {
    // Only the input that fits the kind stays visible: the program number, the subprogram number,
    // or the direction for correction.
    for (int c : {IDC_DIRECTION, IDC_DIRECTION_LABEL, IDC_PROGRAM_NO, IDC_SUBPROGRAM_NO}) ShowItem(c, false);
    if (a.kind == DataKind::Program) ShowItem(IDC_PROGRAM_NO, true);
    if (a.kind == DataKind::Subprogram) ShowItem(IDC_SUBPROGRAM_NO, true);
    if (a.kind == DataKind::Correction) {
      ShowItem(IDC_DIRECTION, true);
      ShowItem(IDC_DIRECTION_LABEL, true);
    }
  }
}

void Browse() {
  const AppState& a = app();
  const BrowseKind* b = nullptr;
  // A kind without an entry leaves b null, and the dialog is not opened.
  for (const BrowseKind& k : kBrowse)
    if (k.kind == a.kind) b = &k;
  if (!b) return;
  wchar_t file[260] = {}, title[260] = {};
  const std::wstring filter = WList(b->filter), folder = W(a.dataFolder), caption = W(b->title);
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
  ofn.hwndOwner = MainWindow();
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = 260;
  // Firmware opens wherever the dialog chooses; the other kinds open in the data folder.
  ofn.lpstrInitialDir = b->inDataFolder ? folder.c_str() : nullptr;
  ofn.lpstrTitle = caption.c_str();
  // Cancel or a dialog error returns with nothing selected.
  if (!GetOpenFileNameW(&ofn)) return;
  const std::string path = FromW(file);
  // A file only becomes the selection after FileAccepted agrees; the box shows the dialog's name
  // without folder.
  if (FileAccepted(a.kind, path.c_str()))
    SelectFile(path.c_str(), FromW(title).c_str());
  else
    Box(MainWindow(), "Неизвестный формат файла", a.appName, MB_OK | MB_ICONERROR);
}

void DropFiles(HDROP drop) {
  const AppState& a = app();
  wchar_t wide[260] = {};
  UINT count = 0;
  // Drops count only on tab 1. With several files the loop leaves the last one in wide, and that
  // one is used.
  if (a.tab == 1) {
    count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) DragQueryFileW(drop, i, wide, 260);
  }
  // DragFinish runs on every tab so the drop's memory is released even when it is ignored.
  DragFinish(drop);
  const std::string path = FromW(wide);
  const char* name = path.c_str();
  if (count == 0) return;
  switch (a.kind) {
    case DataKind::Program:
    case DataKind::Subprogram:
    case DataKind::Parameters:
    case DataKind::Firmware: break;
    // Correction and any other kind ignore drops without a message.
    default: return;
  }
  if (!FileAccepted(a.kind, name)) {
    Box(MainWindow(), "Неверный формат файла", a.appName, MB_OK | MB_ICONERROR);
    return;
  }
  SelectFile(name, BareName(name));
}

void SelectCommandLineFile() {
  AppState& a = app();
  HWND w = MainWindow();
  // SwitchTab only changes the controls, so the tab strip's own selection is set here too.
  SendMessageW(static_cast<HWND>(a.tabControl), TCM_SETCURSEL, 1, 0);
  SwitchTab(1);
  SendMessageW(w, WM_COMMAND, IDC_KIND_PARAMETERS, 0);
  // Sending the command checks nothing, so the radio buttons are set by hand to match.
  CheckDlgButton(w, IDC_KIND_PROGRAM, BST_UNCHECKED);
  CheckDlgButton(w, IDC_KIND_PARAMETERS, BST_CHECKED);
  char path[260];
  // Copies 260 bytes and forces the last one to zero, so the path ends even if the stored one
  // fills the buffer.
  std::memcpy(path, a.commandLineFile, sizeof path);
  path[259] = 0;
  SelectFile(path, BareName(path));
}

void CreateTabTooltips(HWND main) {
  HWND tab = GetDlgItem(main, IDC_TAB);
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, main, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  RECT r;
  GetClientRect(tab, &r);
  const char* texts[3] = {"сохранить на ПК", "загрузка в КОР", "настроить КОР"};
  for (int i = 0; i < 3; ++i) {
    std::wstring wide = W(texts[i]);
    TOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = tab;
    ti.uId = UINT_PTR(i);
    // Each tab is taken as 75 px wide: tab 1 covers x 75 to 150 at full client height.
    ti.rect = {75 * i, 0, 75 * i + 75, r.bottom};
    ti.lpszText = wide.data();
    SendMessageW(tip, TTM_ADDTOOLW, 0, LPARAM(&ti));
  }
}

// Needs app().fileBox set already, since that handle is the tool's id. It starts with empty text,
// which SetFileTooltip later replaces.
void CreateFileBoxTooltip(HWND main) {
  AppState& a = app();
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, main, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  TOOLINFOW ti = {};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = main;
  ti.uId = UINT_PTR(a.fileBox);
  ti.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tip, TTM_ADDTOOLW, 0, LPARAM(&ti));
  a.fileTooltip = tip;
}

}  // namespace kor::gui
