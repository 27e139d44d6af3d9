// The parameters editor and its input dialog: one editor at a time beside the
// main window, files opened, repaired, dropped and saved, and the rows changing
// as the parameter model says when they are clicked.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/cp1251.h"
#include "gui/aux_resource.h"
#include "gui/aux_windows.h"
#include "tree_select.h"
#include "gui_fixture.h"
#include "params/param_edit.h"
#include "params/param_file.h"
#include "params/param_view.h"
#include "params/params_host.h"
#include "sim/unit.h"
#include "support/temp_dir.h"

namespace kor::test {
namespace {

// A parameter file as a read makes it: the 4096-byte memory, then the version
// text. Channel P2.0 measures X, a linear axis in format 0 (diameter mode).
std::string ParameterFile(const std::function<void(std::vector<uint8_t>&)>& patch = nullptr) {
  std::vector<uint8_t> m = sim::sample_parameter_memory();
  m[8] = 0x01;  // P2.0: linear, format 0
  if (patch) patch(m);
  std::string bytes(m.begin(), m.end());
  return bytes + "461 v1.07";
}

class Editor : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The parameter set, the remembered file and the axis step are shared app state; clearing them
    // keeps one test's file or clicks from showing in the next.
    param_set() = {};
    remembered_param_file() = {};
    display_axis_step() = 0;
  }
  void TearDown() override {
    // The open-file hook is cleared before the window goes, so a later test that opens a file
    // without its own hook is not answered by this one.
    gui::SetOpenFileHook(nullptr);
    MainWindowTest::TearDown();
    remembered_param_file() = {};
  }

  // The editor is found through the app state, which holds null once the editor is closed.
  HWND editor() const { return static_cast<HWND>(app().paramsWindow); }
  HWND control(int id) const { return GetDlgItem(editor(), id); }
  std::string shown(int id) const { return text(control(id)); }
  // Rows are zero-based: row 0 is the control for V1, looked up through kValueRowControls.
  std::string value(int row) const { return shown(kValueRowControls[row]); }

  void OpenEditor() {
    Start();
    ASSERT_NE(gui::ParamsEditor(main(), false), nullptr);
    // Boxes shown during start-up are dropped, so each test counts only the ones its own steps
    // raise.
    boxes.clear();
  }

  // "Открыть " answered with this path.
  void OpenFile(const std::string& path) {
    gui::SetOpenFileHook([path](OPENFILENAMEW& ofn) {
      ChooseFile(ofn, path);
      return true;
    });
    // The button's own handle goes as lParam, as a real click sends it; the hook stays installed
    // until TearDown or another call replaces it.
    SendMessageA(editor(), WM_COMMAND, MAKEWPARAM(IDC_PARAM_OPEN, BN_CLICKED), LPARAM(control(IDC_PARAM_OPEN)));
  }

  // The editor on a parameter file written as `name`.
  std::string OpenEditorOn(const std::string& bytes, const std::string& name = "unit.koreep") {
    OpenEditor();
    // The file is written before the dialog is answered, so the editor reads exactly these bytes;
    // the full path is returned for later use.
    dir.write(name, bytes);
    OpenFile(dir.file(name));
    return dir.file(name);
  }

  // Selects the tree item with this text, as a click on it would.
  void SelectGroup(const char* wanted) { test::SelectTreeItem(control(IDC_PARAM_TREE), wanted); }

  // The mouse pressed on value row V(row + 1).
  void Click(int row) {
    HWND label = control(kValueRowControls[row]);
    // Both halves of a click are sent at a point inside the label, so a handler on either message
    // sees it.
    SendMessageA(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageA(label, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  }

  // Clicks a row that opens the input dialog; `answer` drives the dialog.
  void ClickInput(int row, const std::function<void(HWND)>& answer) {
    bool opened = false;
    // The hook runs inside Click while the modal dialog is up, so `answer` must end the dialog or
    // Click never returns. It captures `opened` by reference, which is why it is removed before
    // this function returns.
    gui::SetDialogHook([&](HWND dlg, int id) {
      EXPECT_EQ(id, IDD_INPUT);
      EXPECT_EQ(GetWindow(dlg, GW_OWNER), editor());
      EXPECT_EQ(app().inputWindow, dlg);
      opened = true;
      answer(dlg);
    });
    Click(row);
    gui::SetDialogHook(nullptr);
    EXPECT_TRUE(opened);
    // Once the dialog is gone, the app state must no longer point at it.
    EXPECT_EQ(app().inputWindow, nullptr);
    EXPECT_TRUE(InputKey().empty());
  }

  // What the editor shows is what the model holds.
  void ExpectShownAsModel() {
    const ParameterView& v = param_view();
    EXPECT_EQ(shown(IDC_PARAM_GROUP), v.caption);
    // Each of the kParamRows label and value rows is compared; a failure names its row as L1 or V1
    // onward.
    for (int i = 0; i < kParamRows; ++i) {
      EXPECT_EQ(shown(kLabelRowControls[i]), v.label[i]) << "L" << i + 1;
      EXPECT_EQ(value(i), v.value[i]) << "V" << i + 1;
    }
  }

  void DropOnEditor(const std::vector<std::string>& files) {
    // The block from DropBlock goes as wParam, as Windows hands it on a real drop.
    SendMessageW(editor(), WM_DROPFILES, WPARAM(DropBlock(files)), 0);
  }

  // Each test's files go to its own temporary folder.
  TempDir dir;
};

// Shown once the dialog itself is: a modal dialog appears only when its loop
// first goes idle, after the test hook has run.
bool Shown(HWND control) { return (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0; }

RECT WindowRect(HWND w) {
  RECT r = {};
  GetWindowRect(w, &r);
  return r;
}

// Shared with CountEditor through the LPARAM of EnumWindows: the owner to match and the running
// count.
struct EditorCount {
  HWND owner;
  int n;
};

// A named function: a lambda cannot carry the 32-bit stdcall convention.
BOOL CALLBACK CountEditor(HWND w, LPARAM lp) {
  auto* c = reinterpret_cast<EditorCount*>(lp);
  // A window counts only when its owner matches and it has the parameter tree, so other owned
  // windows such as dialogs are left out; returning TRUE keeps the walk going over every top-level
  // window.
  if (GetWindow(w, GW_OWNER) == c->owner && GetDlgItem(w, IDC_PARAM_TREE)) ++c->n;
  return TRUE;
}

int EditorsOf(HWND owner) {
  EditorCount c = {owner, 0};
  // Owned windows are top-level, so EnumWindows reaches the editor; a count above 1 means a second
  // editor was made.
  EnumWindows(CountEditor, LPARAM(&c));
  return c.n;
}

TEST_F(Editor, OneEditorAtATimeBesideTheMainWindow) {
  Start();
  // The main window's place before the editor opens; closing the editor must bring it back here.
  const RECT before = WindowRect(main());
  command(IDM_PARAMS_EDITOR);
  HWND first = editor();
  ASSERT_TRUE(first && IsWindow(first));
  EXPECT_EQ(text(first), "Параметры");
  EXPECT_EQ(GetWindow(first, GW_OWNER), main());
  // Opening moves the main window 200 pixels right and puts the editor 300 pixels left of where
  // the main window was, both at the same top.
  EXPECT_EQ(WindowRect(main()).left, before.left + 200);
  EXPECT_EQ(WindowRect(main()).top, before.top);
  EXPECT_EQ(WindowRect(first).left, before.left - 300);
  EXPECT_EQ(WindowRect(first).top, before.top);
  // With no file loaded, Save is hidden and the tree is empty.
  EXPECT_FALSE(IsWindowVisible(control(IDC_PARAM_SAVE)));
  EXPECT_EQ(TreeView_GetCount(control(IDC_PARAM_TREE)), 0u);

  // A second command brings back the same window instead of making another.
  command(IDM_PARAMS_EDITOR);
  EXPECT_EQ(editor(), first);
  EXPECT_EQ(EditorsOf(main()), 1);

  // WM_CLOSE is sent, so the editor is destroyed before the call returns and the main window is
  // back in place.
  SendMessageA(first, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(editor(), nullptr);
  EXPECT_EQ(WindowRect(main()).left, before.left);
  EXPECT_EQ(WindowRect(main()).top, before.top);

  // After a close a fresh editor opens, and still only one.
  command(IDM_PARAMS_EDITOR);
  EXPECT_TRUE(editor() && IsWindow(editor()));
  EXPECT_EQ(EditorsOf(main()), 1);
}

TEST_F(Editor, TheMainWindowComesBackAfterTheDownloadDialogMovedItToo) {
  Start();
  const RECT before = WindowRect(main());
  command(IDM_PARAMS_EDITOR);
  // The download dialog remembers the main window where the editor put it.
  selectTab(1);
  // Program kind and a dropped file let Load open the download dialog, which the hook cancels at
  // once.
  command(IDC_KIND_PROGRAM);
  dir.write("prog.txt", "%P\r\nG01 X1\r\n");
  drop({dir.file("prog.txt")});
  gui::SetDialogHook([](HWND dlg, int) { SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0); });
  command(IDC_LOAD);
  gui::SetDialogHook(nullptr);
  // Closing the editor must restore the place from before the editor opened, not the one the
  // download dialog saw.
  SendMessageA(editor(), WM_CLOSE, 0, 0);
  EXPECT_EQ(WindowRect(main()).left, before.left);
  EXPECT_EQ(WindowRect(main()).top, before.top);
}

TEST_F(Editor, OpeningAFileRepairsItAndShowsItsGroups) {
  OpenEditor();
  // Byte 176 is zeroed so the file needs repair when it is opened.
  const std::string original = ParameterFile([](std::vector<uint8_t>& m) { m[176] = 0; });
  dir.write("unit.koreep", original);
  std::string title, filter, folder;
  HWND owner = nullptr;
  // The hook records how the dialog was set up, then answers it with the file.
  gui::SetOpenFileHook([&](OPENFILENAMEW& ofn) {
    title = wide_to_cp1251(ofn.lpstrTitle);
    owner = ofn.hwndOwner;
    folder = wide_to_cp1251(ofn.lpstrInitialDir);
    // The filter is zero-ended strings closed by an empty one; each step skips a string and its
    // zero and the loop stops at the empty string, so three description and pattern pairs become
    // six parts joined by |.
    for (const wchar_t* p = ofn.lpstrFilter; *p; p += std::wcslen(p) + 1) filter += wide_to_cp1251(p) + "|";
    ChooseFile(ofn, dir.file("unit.koreep"));
    return true;
  });
  // lParam is 0 here, without the button handle, and the editor still opens the dialog.
  SendMessageA(editor(), WM_COMMAND, MAKEWPARAM(IDC_PARAM_OPEN, BN_CLICKED), 0);
  EXPECT_EQ(title, "Параметры");
  EXPECT_EQ(owner, editor());
  EXPECT_EQ(folder, app().dataFolder);
  EXPECT_EQ(filter,
            "Файл параметров КОР *.koreep|*.koreep|Файл параметров КОР *.bin|*.bin|Все файлы *.*|*.*|");
  // The streamed text is built only when the expectation fails, so boxes[0] is read only when a
  // box exists.
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;

  // The window title becomes the file's name and Save appears.
  EXPECT_EQ(text(editor()), "unit.koreep");
  EXPECT_TRUE(IsWindowVisible(control(IDC_PARAM_SAVE)));
  EXPECT_EQ(shown(IDC_PARAM_GROUP), "Оси - Измерительные каналы");
  EXPECT_EQ(value(0), "X (линейная)");
  ExpectShownAsModel();

  SelectGroup("Настройки");
  EXPECT_EQ(shown(IDC_PARAM_GROUP), "Настройки");
  EXPECT_EQ(value(0), "26");  // code 25
  // Repaired in the file itself before it was shown; nothing else changed.
  std::string repaired = dir.read("unit.koreep");
  // Same size and, once the old byte is put back, the same bytes: the repair wrote 25 into byte
  // 176 and changed nothing else.
  ASSERT_EQ(repaired.size(), original.size());
  EXPECT_EQ(uint8_t(repaired[176]), 25);
  repaired[176] = original[176];
  EXPECT_EQ(repaired, original);
}

TEST_F(Editor, OnlyParameterFilesAreOpened) {
  OpenEditor();
  // These bytes open fine as unit.koreep; only the name differs, so the extension alone causes the
  // refusal.
  dir.write("notes.txt", ParameterFile());
  OpenFile(dir.file("notes.txt"));
  ASSERT_EQ(boxTexts(), std::vector<std::string>{"Неизвестный формат файла"});
  EXPECT_EQ(boxes[0].owner, editor());
  EXPECT_EQ(boxes[0].caption, "Korsync");
  // The error box is owned by the editor and carries the app's caption.
  EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONERROR));
  // The editor stays as it was: default title and Save hidden.
  EXPECT_EQ(text(editor()), "Параметры");
  EXPECT_FALSE(IsWindowVisible(control(IDC_PARAM_SAVE)));

  // Cancelled: nothing happens.
  boxes.clear();
  // Returning false stands for the dialog being cancelled.
  gui::SetOpenFileHook([](OPENFILENAMEW&) { return false; });
  SendMessageA(editor(), WM_COMMAND, MAKEWPARAM(IDC_PARAM_OPEN, BN_CLICKED), 0);
  EXPECT_TRUE(boxes.empty());
  // Neither attempt left a file remembered.
  EXPECT_FALSE(remembered_param_file().loaded);
}

TEST_F(Editor, DroppedFilesLoadOnlyTheLastOne) {
  OpenEditor();
  dir.write("a.koreep", ParameterFile());
  dir.write("c.bin", ParameterFile([](std::vector<uint8_t>& m) { m[0] = 9; }));  // P2.0 on A
  // The middle path does not exist; only the last name is loaded, so neither the missing file nor
  // a.koreep raises a box.
  DropOnEditor({dir.file("a.koreep"), dir.file("missing.koreep"), dir.file("c.bin")});
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
  EXPECT_EQ(text(editor()), "c.bin");
  EXPECT_EQ(value(0), "A (круговая)");
  // The loaded path is remembered.
  EXPECT_STREQ(remembered_param_file().path, dir.file("c.bin").c_str());

  // notes.txt was not written in this test's folder; as the last name it is the one tried, its box
  // appears, and c.bin stays loaded though it is first in the list.
  DropOnEditor({dir.file("c.bin"), dir.file("notes.txt")});
  EXPECT_EQ(boxTexts(), std::vector<std::string>{"Неверный формат файла"});
  EXPECT_EQ(boxes[0].owner, editor());
  EXPECT_EQ(text(editor()), "c.bin");
}

TEST_F(Editor, HandOverTheValueRowsOnlyWhileAFileIsLoaded) {
  OpenEditor();
  auto cursorOver = [&](int id) {
    // The cursor is cleared first, so GetCursor shows only what the editor set while handling
    // WM_SETCURSOR for the control passed as wParam.
    SetCursor(nullptr);
    SendMessageA(editor(), WM_SETCURSOR, WPARAM(control(id)), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor();
  };
  // System cursors loaded this way are shared handles, so equal handles mean the same cursor.
  const HCURSOR hand = LoadCursorA(nullptr, IDC_HAND), arrow = LoadCursorA(nullptr, IDC_ARROW);
  // Before any file is loaded the value rows show the arrow.
  EXPECT_EQ(cursorOver(IDC_PARAM_V1), arrow);
  dir.write("unit.koreep", ParameterFile());
  OpenFile(dir.file("unit.koreep"));
  // With a file loaded, the first and last value rows show the hand; a label row does not.
  EXPECT_EQ(cursorOver(IDC_PARAM_V1), hand);
  EXPECT_EQ(cursorOver(IDC_PARAM_V14), hand);
  EXPECT_NE(cursorOver(IDC_PARAM_L1), hand);
}

TEST_F(Editor, ClicksThroughAChannelChangeTheRowsAsTheModelSays) {
  OpenEditorOn(ParameterFile());
  SelectGroup("Канал P2.0");
  // A channel group's caption adds its axis letter.
  EXPECT_EQ(shown(IDC_PARAM_GROUP), "Канал P2.0   Ось: X");
  EXPECT_EQ(value(1), "0.000");
  EXPECT_EQ(value(3), "-");
  ExpectShownAsModel();

  // Rows that step or toggle: each click shows a new text, and the model's.
  for (int row : {1, 2, 3, 6, 7, 8, 11, 12, 13}) {
    const std::string was = value(row);
    Click(row);
    EXPECT_NE(value(row), was) << "V" << row + 1;
    ExpectShownAsModel();
  }
  EXPECT_EQ(value(1), "0.00");  // format 0 -> 1
  EXPECT_EQ(value(3), "+");
  EXPECT_TRUE(boxes.empty());

  // The type is set elsewhere; the editor says so and changes nothing.
  Click(0);
  // Only this information box appears, owned by the editor, and the row stays as it was.
  ASSERT_EQ(boxTexts(), std::vector<std::string>{"Тип оси задается в общих параметрах"});
  EXPECT_EQ(boxes[0].owner, editor());
  EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONINFORMATION));

  // The channels group: P2.3 has no axis and takes the next free one, U.
  SelectGroup("Оси - Измерительные каналы");
  // Row V4 of the channels group is P2.3; after the click it holds axis U, as the model assigns.
  Click(3);
  EXPECT_EQ(value(3), "U (линейная)");
  ExpectShownAsModel();
}

TEST_F(Editor, TypedValuesAreCheckedByTheInputDialog) {
  OpenEditorOn(ParameterFile());
  SelectGroup("Канал P2.0");
  // V5 is the coefficient, and the dialog offers its shown text.
  ASSERT_EQ(value(4), "0.001");
  std::string title, offered;
  // The hook reads the title and the offered text, checks that the text field is the visible
  // control, types 0.5 and confirms.
  ClickInput(4, [&](HWND dlg) {
    char buf[64] = {};
    GetWindowTextA(dlg, buf, sizeof buf);
    title = buf;
    GetDlgItemTextA(dlg, IDC_INPUT_TEXT, buf, sizeof buf);
    offered = buf;
    EXPECT_TRUE(Shown(GetDlgItem(dlg, IDC_INPUT_TEXT)));
    EXPECT_FALSE(Shown(GetDlgItem(dlg, IDC_INPUT_LIST)));
    SetDlgItemTextA(dlg, IDC_INPUT_TEXT, "0.5");
    SendMessageA(dlg, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(title, "Ввод коэффициента");
  EXPECT_EQ(offered, "0.001");
  EXPECT_EQ(value(4), "0.5");
  // 0.5 is kept as mantissa 5 with 1 decimal, that is 5 × 10^-1.
  EXPECT_EQ(param_set().coefficient[0].mantissa, 5);
  EXPECT_EQ(param_set().coefficient[0].decimals, 1);

  // Refused texts, and a cancelled one, change nothing.
  struct Answer {
    const char* typed;
    int button;
  } answers[] = {{"1.2.3", IDOK}, {"5-", IDOK}, {"", IDOK}, {"7", IDCANCEL}};
  for (const Answer& a : answers) {
    ClickInput(4, [&](HWND dlg) {
      SetDlgItemTextA(dlg, IDC_INPUT_TEXT, a.typed);
      SendMessageA(dlg, WM_COMMAND, a.button, 0);
    });
    EXPECT_EQ(value(4), "0.5") << a.typed;
    EXPECT_EQ(param_set().coefficient[0].mantissa, 5) << a.typed;
  }
  // Closing the dialog is a cancel too.
  ClickInput(4, [](HWND dlg) {
    SetDlgItemTextA(dlg, IDC_INPUT_TEXT, "9");
    SendMessageA(dlg, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(value(4), "0.5");
  // None of the refused or cancelled inputs raised a message box.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Editor, InputsAreChosenFromTheList) {
  OpenEditorOn(ParameterFile([](std::vector<uint8_t>& m) { m[8 + 8] = 0x41; }));  // zone input <P1.2
  SelectGroup("Канал P2.0");
  ASSERT_EQ(value(9), "<P1.2");
  // V10 opens the dialog with a list and an invert check box in place of the text field.
  ClickInput(9, [](HWND dlg) {
    char buf[64] = {};
    GetWindowTextA(dlg, buf, sizeof buf);
    EXPECT_STREQ(buf, "Зона реферетной метки");
    EXPECT_FALSE(Shown(GetDlgItem(dlg, IDC_INPUT_TEXT)));
    EXPECT_TRUE(Shown(GetDlgItem(dlg, IDC_INPUT_LIST)));
    EXPECT_TRUE(Shown(GetDlgItem(dlg, IDC_INPUT_INVERT)));
    HWND list = GetDlgItem(dlg, IDC_INPUT_LIST);
    // 17 entries: index 0 is the none entry and index n is <P1.n up to 16, so the current input
    // P1.2 is selection 2.
    EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 17);
    SendMessageA(list, CB_GETLBTEXT, 0, LPARAM(buf));
    EXPECT_STREQ(buf, "нет");
    SendMessageA(list, CB_GETLBTEXT, 16, LPARAM(buf));
    EXPECT_STREQ(buf, "<P1.16");
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_INPUT_INVERT), UINT(BST_UNCHECKED));
    // Input 3 chosen with invert checked: the row then shows a trailing ! and the record byte
    // holds 0x02.
    SendMessageA(list, CB_SETCURSEL, 3, 0);
    CheckDlgButton(dlg, IDC_INPUT_INVERT, BST_CHECKED);
    SendMessageA(dlg, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(value(9), "<P1.3!");
  EXPECT_EQ(param_set().channelRecord[0].refZoneInput, 0x02);

  // Choosing list entry 0 for V11 shows the same none text as that entry.
  ClickInput(10, [](HWND dlg) {
    SendDlgItemMessageA(dlg, IDC_INPUT_LIST, CB_SETCURSEL, 0, 0);
    SendMessageA(dlg, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(value(10), "нет");
}

TEST_F(Editor, BrightnessIsSetOnTheBar) {
  OpenEditorOn(ParameterFile());
  SelectGroup("Настройки");
  // The first row of the settings group is brightness, shown as 25 for this file.
  ASSERT_EQ(value(0), "25");
  std::string label;
  ClickInput(0, [&](HWND dlg) {
    char buf[64] = {};
    GetWindowTextA(dlg, buf, sizeof buf);
    EXPECT_STREQ(buf, "Яркость экрана");
    EXPECT_FALSE(Shown(GetDlgItem(dlg, IDC_INPUT_TEXT)));
    // Brightness uses a track bar ranged 1 to 50 that starts at the shown value.
    HWND bar = GetDlgItem(dlg, IDC_INPUT_BAR);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageA(bar, TBM_GETRANGEMIN, 0, 0), 1);
    EXPECT_EQ(SendMessageA(bar, TBM_GETRANGEMAX, 0, 0), 50);
    EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 25);
    GetDlgItemTextA(dlg, IDC_INPUT_BAR_VALUE, buf, sizeof buf);
    EXPECT_STREQ(buf, "25");
    // The bar moved to its right end.
    SendMessageA(bar, TBM_SETPOS, TRUE, 50);
    // TBM_SETPOS does not notify the owner, so the WM_HSCROLL the bar would send is sent by hand,
    // and the dialog updates its label from it.
    SendMessageA(dlg, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 50), LPARAM(bar));
    GetDlgItemTextA(dlg, IDC_INPUT_BAR_VALUE, buf, sizeof buf);
    label = buf;
    SendMessageA(dlg, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(label, "50");
  // The right end, 50, is stored as code 1 and shown as 50.
  EXPECT_EQ(param_set().brightnessCode, 1);
  EXPECT_EQ(value(0), "50");
}

TEST_F(Editor, SaveWritesTheChangesInPlaceAndSaysHowItWent) {
  const std::string path = OpenEditorOn(ParameterFile());
  const std::string original = dir.read("unit.koreep");
  SelectGroup("Канал P2.0");
  Click(3);  // direction: record byte 1, bit 1
  // Save writes into the opened file itself and reports success in an information box.
  SendMessageA(editor(), WM_COMMAND, MAKEWPARAM(IDC_PARAM_SAVE, BN_CLICKED), 0);
  ASSERT_EQ(boxTexts(), std::vector<std::string>{"Файл сохранен"});
  EXPECT_EQ(boxes[0].owner, editor());
  EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONINFORMATION));
  std::string saved = dir.read("unit.koreep");
  ASSERT_EQ(saved.size(), original.size());
  // Only the byte the click toggled changed, and only by the kDirectionPlus bit.
  EXPECT_EQ(uint8_t(saved[9]), uint8_t(original[9]) ^ kDirectionPlus);
  saved[9] = original[9];
  EXPECT_EQ(saved, original);

  // The file's folder is gone: the save fails and says so.
  boxes.clear();
  // A second temporary folder holds a file that is opened, then removed together with its folder
  // before saving.
  TempDir other;
  other.write("gone.koreep", ParameterFile());
  OpenFile(other.file("gone.koreep"));
  DeleteFileA(other.file("gone.koreep").c_str());
  RemoveDirectoryA(other.path().c_str());
  SendMessageA(editor(), WM_COMMAND, MAKEWPARAM(IDC_PARAM_SAVE, BN_CLICKED), 0);
  // Two boxes, in this order, the last an error box.
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Не удалось открыть файл для записи", "Ошибка сохранения"}));
  EXPECT_EQ(boxes.back().type, UINT(MB_OK | MB_ICONERROR));
}

// Posts what the main window's host posts, without asking other copies to close.
class QuietHost : public ParamsHost {
 public:
  void OpenEditorForCommandLineFile() override {
    // Posted, not sent, so the editor opens only when the test pumps messages.
    PostMessageA(gui::MainWindow(), WM_COMMAND, IDM_PARAMS_EDITOR, WM_PARAMS_COMMAND_LINE);
  }
};

TEST_F(Editor, StartedWithAParameterFileTheEditorOpensOnItAndItIsSelectedForSending) {
  Start();
  const std::string path = dir.file("unit.koreep");
  dir.write("unit.koreep", ParameterFile());
  QuietHost host;
  // The host is a local object, so it must be unset before the test returns.
  set_params_host(&host);
  // The path is quoted as a shell passes it, since it may hold spaces.
  gui::TakeCommandLine(("\"" + path + "\"").c_str());
  gui::PumpPendingMessages();  // command 107 with 0xAFFF: the editor opens
  gui::PumpPendingMessages();  // message 0xAFFF: it takes the file
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(text(editor()), "unit.koreep");
  EXPECT_TRUE(IsWindowVisible(control(IDC_PARAM_SAVE)));
  EXPECT_EQ(value(0), "X (линейная)");
  // The same file is also picked for sending: tab 1, parameters kind, its path chosen and its name
  // in the file box.
  EXPECT_EQ(app().tab, 1);
  EXPECT_EQ(app().kind, DataKind::Parameters);
  EXPECT_EQ(std::string(app().selectedFile), path);
  EXPECT_EQ(text(IDC_FILE_BOX), "unit.koreep");
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
  SendMessageA(editor(), WM_CLOSE, 0, 0);
  // The editor handed the host back.
  EXPECT_EQ(&params_host(), &host);
  // Unset while the host is still alive, so nothing later reaches a destroyed object.
  set_params_host(nullptr);
}

}  // namespace
}  // namespace kor::test
