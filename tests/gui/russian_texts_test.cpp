// Every text the operator reads in the main window and the parameters editor,
// read back in UTF-16 and compared with the Russian it must be. The cases run
// once more under a Western code page (CMakeLists.txt): what the code sets must
// never pass through the system's code page.
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/operator.h"
#include "gui/aux_resource.h"
#include "gui/aux_windows.h"
#include "gui_fixture.h"
#include "params/param_edit.h"
#include "params/param_file.h"
#include "params/param_view.h"
#include "sim/unit.h"
#include "support/temp_dir.h"
#include "tree_select.h"

namespace kor::test {
namespace {

using Texts = std::map<int, std::wstring>;

// Reads through the wide API so the text never passes the system code page. Only the first 299
// characters fit, and a failed read leaves the zeroed buffer, which gives an empty string.
std::wstring WindowText(HWND h) {
  wchar_t buf[300] = {};
  GetWindowTextW(h, buf, 300);
  return buf;
}

// The texts of the shown children by id; blank ones say nothing. A modal
// dialog's children count before the dialog itself appears.
Texts VisibleTexts(HWND parent) {
  // Only direct children are walked, not their children. The test is the WS_VISIBLE style bit
  // rather than IsWindowVisible. Results are keyed by control id, so two shown children with the
  // same id keep only the text of the later one in z-order.
  Texts out;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    const std::wstring t = WindowText(c);
    if ((GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) && t.find_first_not_of(L' ') != std::wstring::npos)
      out[GetDlgCtrlID(c)] = t;
  }
  return out;
}

std::vector<std::wstring> ComboItems(HWND combo) {
  std::vector<std::wstring> out;
  // CB_GETCOUNT gives CB_ERR (-1) on failure, so the loop does not run and the list comes back
  // empty.
  const int n = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    // Sized one past the length for the terminating null that CB_GETLBTEXT writes; the resize to
    // the returned length drops it again. For "Всё": 3 + 1 = 4, then 3.
    std::wstring item(size_t(SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(i), 0)) + 1, L'\0');
    item.resize(size_t(SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(item.data()))));
    out.push_back(item);
  }
  return out;
}

// Depth first, as the tree shows them.
void TreeItems(HWND tree, HTREEITEM h, std::vector<std::wstring>& out) {
  // Pre-order: each sibling is followed at once by its whole subtree, which is the order the
  // editor test lists its groups in. A leaf's TreeView_GetChild is null, which ends that
  // recursion.
  for (; h; h = TreeView_GetNextSibling(tree, h)) {
    out.push_back(TreeItemText(tree, h));
    TreeItems(tree, TreeView_GetChild(tree, h), out);
  }
}

// The tooltip finds a tool by the pair of owner window and id. Here the id is the control's own
// handle, so this reads the text of a tool registered under that handle; an unknown tool leaves
// the buffer empty.
std::wstring ToolText(HWND tip, HWND owner, HWND tool) {
  wchar_t buf[300] = {};
  TOOLINFOW ti = {};
  ti.cbSize = sizeof ti;
  ti.hwnd = owner;
  ti.uId = UINT_PTR(tool);
  ti.lpszText = buf;
  SendMessageW(tip, TTM_GETTEXTW, 300, LPARAM(&ti));
  return buf;
}

class RussianTexts : public MainWindowTest {
 protected:
  // Resets the shared parameter state, the remembered file and the axis step, so each case starts
  // from the same empty editor whatever ran before it.
  void SetUp() override {
    MainWindowTest::SetUp();
    param_set() = {};
    remembered_param_file() = {};
    display_axis_step() = 0;
    // The run under another code page names it: its locale must really have set it.
    if (const char* acp = std::getenv("KORSYNC_EXPECT_ACP")) {
      // Runs only when the variable is set; there the locale must have switched the ANSI code
      // page, or the repeated run would test nothing new.
      ASSERT_EQ(GetACP(), UINT(std::atoi(acp)));
    }
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    remembered_param_file() = {};
  }
  // A fresh folder per case, where files with Cyrillic names are written.
  TempDir dir;
};

TEST_F(RussianTexts, MainWindowOnEachTab) {
  AddAdapter(0, "KOR00001", "COM5");
  SetAdapterCount(1);
  Start();
  EXPECT_EQ(WindowText(main()), L"KorSync");
  wchar_t menu[64] = {};
  GetMenuStringW(GetMenu(main()), IDM_UNIT_BACKUP, menu, 64, MF_BYCOMMAND);
  EXPECT_STREQ(menu, L"Резервная копия КОР");

  // The status texts are the same on all three tabs, so each tab's map starts from them.
  const Texts status = {{IDC_ADAPTER_TEXT, L"КОР подключен"}, {IDC_PORT_LABEL, L"COM5 200 Кбит/c"}};
  Texts tab0 = status;
  tab0.insert({{IDC_KIND_PROGRAM, L"Программа"},
               {IDC_KIND_SUBPROGRAM, L"Подпрограмма"},
               {IDC_KIND_PARAMETERS, L"Параметры"},
               {IDC_KIND_CORRECTION, L"Коррекция"},
               {IDC_PROGRAM_NO, L"001"},
               {IDC_SAVE, L" Сохранить"}});
  // The maps must be equal, so any extra visible text on the tab fails as well as a wrong one.
  EXPECT_EQ(VisibleTexts(main()), tab0);
  const std::vector<std::wstring> programs = ComboItems(item(IDC_PROGRAM_NO));
  // 20 program numbers plus the closing "Всё".
  ASSERT_EQ(programs.size(), 21u);
  EXPECT_EQ(programs[19], L"020");
  EXPECT_EQ(programs[20], L"Всё");
  EXPECT_EQ(ComboItems(item(IDC_SUBPROGRAM_NO)).back(), L"Всё");
  // Choosing the correction kind is what brings up the direction controls read below.
  command(IDC_KIND_CORRECTION);
  EXPECT_EQ(WindowText(item(IDC_DIRECTION_LABEL)), L"направление:");
  EXPECT_EQ(ComboItems(item(IDC_DIRECTION)), (std::vector<std::wstring>{L"+", L"-"}));

  selectTab(1);
  Texts tab1 = status;
  tab1.insert({{IDC_KIND_PROGRAM, L"Программа"},
               {IDC_KIND_SUBPROGRAM, L"Подпрограмма"},
               {IDC_KIND_PARAMETERS, L"Параметры"},
               {IDC_KIND_CORRECTION, L"Коррекция"},
               {IDC_KIND_FIRMWARE, L"Прошивка"},
               {IDC_FILE_BOX, L"файл программы..."},
               {IDC_BROWSE, L"Обзор"}});
  EXPECT_EQ(VisibleTexts(main()), tab1);
  // A file with a Russian name, dropped as Explorer drops it.
  command(IDC_KIND_PARAMETERS);
  EXPECT_EQ(WindowText(item(IDC_FILE_BOX)), L"файл параметров...");
  const std::string path = dir.file("станок.koreep");
  drop({path});
  // gtest streams the message only when the check fails, so boxes[0] is read only when a box
  // exists.
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
  tab1[IDC_FILE_BOX] = L"станок.koreep";
  tab1[IDC_LOAD] = L" Загрузить";
  EXPECT_EQ(VisibleTexts(main()), tab1);
  // The narrow path from dir.file must come back unchanged in the stored selection.
  EXPECT_EQ(std::string(app().selectedFile), path);
  const std::wstring tip = ToolText(static_cast<HWND>(app().fileTooltip), main(), item(IDC_FILE_BOX));
  // 14 characters: the backslash, 6 for "станок" and 7 for ".koreep", so the tip ends with the
  // full file name.
  EXPECT_EQ(tip.substr(tip.size() - 14), L"\\станок.koreep");

  selectTab(2);
  Texts tab2 = status;
  // Tab 2 shows only the status texts and the clock button.
  tab2[IDC_SET_CLOCK] = L"Установить время";
  EXPECT_EQ(VisibleTexts(main()), tab2);

  // Set while an operation runs.
  op().ProgressText("Чтение программы 005");
  EXPECT_EQ(WindowText(item(IDC_PROGRESS_TEXT)), L"Чтение программы 005");
  command(IDC_STOP);
  EXPECT_EQ(WindowText(item(IDC_STOP)), L"Завершаю...");
}

// The box itself, not the test hook: its caption and text as Windows shows them.
std::wstring g_boxCaption, g_boxText;

// Skips the main window, any window not owned by it, and any class but "#32770", the standard
// dialog class a message box uses. Returning FALSE stops the enumeration at the first box found.
BOOL CALLBACK FindBox(HWND w, LPARAM found) {
  wchar_t kind[16] = {};
  GetClassNameW(w, kind, 16);
  if (w == gui::MainWindow() || GetWindow(w, GW_OWNER) != gui::MainWindow() || std::wstring(kind) != L"#32770")
    return TRUE;
  *reinterpret_cast<HWND*>(found) = w;
  return FALSE;
}

// Runs from the timer, which is dispatched inside the message box's own modal loop. When no box is
// found yet it returns and fires again 100 ms later.
void CALLBACK ReadAndCloseBox(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindBox, LPARAM(&box));
  if (!box) return;
  // Killed before reading, so a second tick cannot read the same box twice.
  KillTimer(nullptr, id);
  g_boxCaption = WindowText(box);
  // Concatenates, in id order, the text of every visible control except the OK button: the message
  // text and nothing else.
  for (const auto& [control, text] : VisibleTexts(box))
    if (control != IDOK) g_boxText += text;
  // Posting IDOK ends the box with IDOK, which the test expects gui::Box to return.
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(RussianTexts, MessageBoxShowsItsTextAndCaption) {
  Start();
  // With the recording hook removed, gui::Box brings up the real box.
  gui::SetMessageBoxHook(nullptr);
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, ReadAndCloseBox);
  EXPECT_EQ(gui::Box(main(), "Неверный формат файла", "Сообщение", MB_OK | MB_ICONERROR), IDOK);
  // Harmless if the callback has already killed the timer.
  KillTimer(nullptr, timer);
  EXPECT_EQ(g_boxCaption, L"Сообщение");
  EXPECT_EQ(g_boxText, L"Неверный формат файла");
}

// What the operator types reaches the unit as the same 1251 bytes.
TEST_F(RussianTexts, DownloadDialogShowsAndTakesRussian) {
  Start();
  selectTab(1);
  command(IDC_KIND_PROGRAM);
  // The first line's text, without the '%', is what the title field shows.
  dir.write("деталь.txt", "%ОТВЕРСТИЯ\r\nG01 X1\r\n");
  drop({dir.file("деталь.txt")});
  Texts shown;
  std::vector<std::wstring> slots;
  std::wstring counter;
  gui::SetDialogHook([&](HWND dlg, int) {
    shown = VisibleTexts(dlg);
    // Id 0 holds the dialog's caption; none of the listed controls uses it.
    shown[0] = WindowText(dlg);
    slots = ComboItems(GetDlgItem(dlg, IDC_DL_SLOT));
    HWND title = GetDlgItem(dlg, IDC_DL_TITLE);
    // Cleared first, so only the typed characters remain in the field.
    SetWindowTextW(title, L"");
    // Typed: the characters come through the dialog's own message loop.
    for (wchar_t c : std::wstring(L"Фланец №2")) PostMessageW(title, WM_CHAR, WPARAM(c), 1);
    PostMessageW(dlg, WM_COMMAND, IDOK, 0);
  });
  ASSERT_EQ(gui::DownloadDialog(main(), DataKind::Program), 1);
  // "09/33": "ОТВЕРСТИЯ" has 9 characters.
  EXPECT_EQ(shown, (Texts{{0, L"Загрузка деталь.txt"},
                          {IDC_DL_WHERE_LABEL, L"Куда:"},
                          {IDC_DL_SLOT, L"Программа 001"},
                          {IDC_DL_COUNTER, L"Заголовок (макс. 09/33 символа):"},
                          {IDC_DL_TITLE, L"ОТВЕРСТИЯ"},
                          {IDC_STATIC, L"только ANSI кодировка файла"},
                          {IDOK, L"Продолжить"},
                          {IDCANCEL, L"Отмена"}}));
  // The slot list has the 20 program slots and no "Всё" entry.
  ASSERT_EQ(slots.size(), 20u);
  EXPECT_EQ(slots[19], L"Программа 020");
  // The typed text, № included, must come back as the same narrow bytes as this literal.
  EXPECT_EQ(std::string(app().title), "Фланец №2");
}

TEST_F(RussianTexts, ParametersEditorAndItsInputDialog) {
  Start();
  HWND editor = gui::ParamsEditor(main(), false);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(WindowText(editor), L"Параметры");
  EXPECT_EQ(VisibleTexts(editor), (Texts{{IDC_PARAM_OPEN, L"Открыть "}}));

  std::vector<uint8_t> m = sim::sample_parameter_memory();
  m[8] = 0x01;       // P2.0: X, linear, format 0, diameter
  m[8 + 8] = 0x41;   // its reference zone on input 2
  // The file is the memory image followed by that text.
  dir.write("станок.koreep", std::string(m.begin(), m.end()) + "461 v1.07");
  // The drop is sent straight to the editor as a WM_DROPFILES carrying a built drop block.
  SendMessageW(editor, WM_DROPFILES, WPARAM(DropBlock({dir.file("станок.koreep")})), 0);
  ASSERT_TRUE(boxes.empty()) << boxes[0].text;
  EXPECT_EQ(WindowText(editor), L"станок.koreep");
  EXPECT_EQ(WindowText(GetDlgItem(editor, IDC_PARAM_SAVE)), L"Сохранить ");
  HWND tree = GetDlgItem(editor, IDC_PARAM_TREE);
  std::vector<std::wstring> groups;
  TreeItems(tree, TreeView_GetRoot(tree), groups);
  EXPECT_EQ(groups, (std::vector<std::wstring>{L"Общие параметры", L"Оси - Измерительные каналы", L"Оси - Экран",
                                               L"доп. настройки", L"Параметры осей", L"Канал P2.0", L"Канал P2.1",
                                               L"Канал P2.2", L"Канал P2.3", L"Смещения координат", L"G53", L"G54",
                                               L"G55", L"G56", L"G57", L"G58", L"Настройки"}));

  ASSERT_TRUE(SelectTreeItem(tree, "Канал P2.0"));
  // The axis letter comes from the byte set at m[8] above.
  EXPECT_EQ(WindowText(GetDlgItem(editor, IDC_PARAM_GROUP)), L"Канал P2.0   Ось: X");
  const wchar_t* labels[kParamRows] = {L"Тип",
                                       L"Формат",
                                       L"Режим работы",
                                       L"Направление",
                                       L"Коэффициент",
                                       L"Люфт",
                                       L"Контроль датчика",
                                       L"Сохранение счетчиков",
                                       L"Отображение скорости",
                                       L"Зона референтной метки",
                                       L"Внешнее обнуление",
                                       L"Интервал измер. скорости",
                                       L"Коррекция",
                                       L"Кодированные метки"};
  for (int i = 0; i < kParamRows; ++i) EXPECT_EQ(WindowText(GetDlgItem(editor, kLabelRowControls[i])), labels[i]);
  EXPECT_EQ(WindowText(GetDlgItem(editor, kValueRowControls[0])), L"линейная");
  EXPECT_EQ(WindowText(GetDlgItem(editor, kValueRowControls[2])), L"диаметр");
  EXPECT_EQ(WindowText(GetDlgItem(editor, kValueRowControls[9])), L"<P1.2");

  // The reference zone's input is chosen from a list.
  Texts shown;
  std::vector<std::wstring> inputs;
  gui::SetDialogHook([&](HWND dlg, int) {
    shown = VisibleTexts(dlg);
    shown[0] = WindowText(dlg);
    inputs = ComboItems(GetDlgItem(dlg, IDC_INPUT_LIST));
    PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  });
  // A press and release at (2,2) on the value row opens the input dialog.
  HWND row = GetDlgItem(editor, kValueRowControls[9]);
  SendMessageW(row, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(row, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  EXPECT_EQ(shown, (Texts{{0, L"Зона реферетной метки"},
                          {IDC_INPUT_LIST, L"<P1.2"},
                          {IDC_INPUT_INVERT, L"инверсия"},
                          {IDOK, L"ОК"},
                          {IDCANCEL, L"Отмена"}}));
  // "нет" first and "<P1.16" last, 17 entries in all.
  ASSERT_EQ(inputs.size(), 17u);
  EXPECT_EQ(inputs.front(), L"нет");
  EXPECT_EQ(inputs.back(), L"<P1.16");
}

// The file the program is started with, as WinMain's own command line gives
// it but in 1251 whatever the code page.
TEST(WindowCommandLine, TheRestAfterTheProgramNameIsTheFile) {
  const struct {
    const wchar_t* line;
    const char* file;
  } cases[] = {
      {L"\"C:\\Program Files\\KorSync.exe\" \"C:\\Данные\\станок.koreep\"", "\"C:\\Данные\\станок.koreep\""},
      // The file association passes a path with blanks unquoted.
      {L"C:\\KorSync\\KorSync.exe C:\\Мои файлы\\станок.koreep", "C:\\Мои файлы\\станок.koreep"},
      {L"KorSync.exe \t  x.koreep", "x.koreep"},
      {L"\"C:\\Program Files\\KorSync.exe\"", ""},
      {L"KorSync.exe", ""},
      {L"", ""},
      // What 1251 cannot hold is lost, as a path the file layer cannot open.
      {L"KorSync.exe C:\\\u65E5\u672C\\a.koreep", "C:\\??\\a.koreep"},
  };
  // Tabs and spaces after the program name are skipped: "KorSync.exe \t  x.koreep" gives
  // "x.koreep". Each character outside 1251 becomes one '?'.
  for (const auto& c : cases) EXPECT_EQ(gui::CommandLineArguments(c.line), c.file);
  // A null command line gives an empty string.
  EXPECT_EQ(gui::CommandLineArguments(nullptr), "");
}

}  // namespace
}  // namespace kor::test
