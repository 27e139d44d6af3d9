// Adapter discovery in the status area, and the settings dialog.
#include <windows.h>

#include <dbt.h>

#include "app/app_state.h"
#include "gui_fixture.h"

namespace kor::test {
namespace {

using PortSettings = MainWindowTest;

// Reads the device list lines from top to bottom.
std::vector<std::string> listLines(HWND dlg) {
  std::vector<std::string> out;
  const int n = int(SendDlgItemMessageA(dlg, IDC_SET_DEVICES, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[100] = {};
    SendDlgItemMessageA(dlg, IDC_SET_DEVICES, LB_GETTEXT, WPARAM(i), LPARAM(buf));
    out.push_back(buf);
  }
  return out;
}

// The dialog itself may not be on screen yet when the hook runs.
bool shown(HWND dlg, int id) { return (GetWindowLongA(GetDlgItem(dlg, id), GWL_STYLE) & WS_VISIBLE) != 0; }

// CB_SETCURSEL alone sends no CBN_SELCHANGE, so the notification the dialog reacts to is sent by
// hand.
void choose(HWND dlg, int id, int index) {
  SendDlgItemMessageA(dlg, id, CB_SETCURSEL, WPARAM(index), 0);
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(GetDlgItem(dlg, id)));
}

// The cursor is cleared first, so GetCursor then shows only what the window's WM_SETCURSOR handler
// set for the label.
HCURSOR cursorOverLabel(HWND main) {
  SetCursor(nullptr);
  SendMessageA(main, WM_SETCURSOR, WPARAM(GetDlgItem(main, IDC_PORT_LABEL)), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return GetCursor();
}

TEST_F(PortSettings, TheLastAdapterGivesThePortAndTheListShowsAll) {
  AddAdapter(0, "A1B2C3", "COM3");
  AddAdapter(1, "FT77", "COM12");
  SetAdapterCount(2);
  Start();
  EXPECT_TRUE(app().adapterConnected);
  // The port is taken from the last adapter, COM12.
  EXPECT_EQ(app().comPort, 12);
  EXPECT_EQ(text(IDC_ADAPTER_TEXT), "КОР подключен");
  EXPECT_EQ(text(IDC_PORT_LABEL), "COM12 200 Кбит/c");
  // A hand cursor over the label while an adapter is connected.
  EXPECT_EQ(cursorOverLabel(main()), LoadCursor(nullptr, IDC_HAND));

  std::vector<std::string> lines;
  int portSelected = -1;
  gui::SetDialogHook([&](HWND dlg, int id) {
    EXPECT_EQ(id, IDD_SETTINGS);
    lines = listLines(dlg);
    portSelected = int(SendDlgItemMessageA(dlg, IDC_SET_PORT, CB_GETCURSEL, 0, 0));
    // COM3 overrides the adapter's port until the next device change.
    choose(dlg, IDC_SET_PORT, 2);
    SendMessageA(dlg, WM_COMMAND, IDC_SET_OK, 0);
  });
  command(IDM_SETTINGS);
  EXPECT_EQ(lines, (std::vector<std::string>{"0403   6001   A1B2C3   COM3", "0403   6001   FT77   COM12"}));
  // Index 11 is COM12 and index 2 is COM3, so the combo lists COM ports from COM1 at index 0.
  EXPECT_EQ(portSelected, 11);
  EXPECT_EQ(app().comPort, 3);
  EXPECT_EQ(text(IDC_PORT_LABEL), "COM3 200 Кбит/c");
  ASSERT_EQ(boxTexts(), std::vector<std::string>{"Номер com порта изменен"});
  EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONINFORMATION));
  // The dialog, not the main window, owns this box.
  EXPECT_NE(boxes[0].owner, main());  // the dialog's own box
  DWORD stored;
  EXPECT_FALSE(UserNumber("bdrate", stored));  // nor is the port stored

  // A device arrival scans the adapters again and puts COM12 back.
  SendMessageA(main(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  EXPECT_EQ(app().comPort, 12);
}

TEST_F(PortSettings, UnpluggingShowsTheDisconnectedStateAndIgnoresClicks) {
  AddAdapter(0, "A1B2C3", "COM5");
  Start();
  ASSERT_TRUE(app().adapterConnected);
  RemoveAdapters();
  SendMessageA(main(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
  EXPECT_FALSE(app().adapterConnected);
  // A single blank, not an empty text.
  EXPECT_EQ(text(IDC_ADAPTER_TEXT), " ");
  EXPECT_EQ(text(IDC_PORT_LABEL), " ");
  EXPECT_EQ(cursorOverLabel(main()), LoadCursor(nullptr, IDC_ARROW));
  bool opened = false;
  gui::SetDialogHook([&](HWND dlg, int) {
    opened = true;
    EndDialog(dlg, 0);
  });
  // A label click while disconnected opens nothing: the hook never runs.
  command(IDC_PORT_LABEL, STN_CLICKED);
  EXPECT_FALSE(opened);
}

TEST_F(PortSettings, BoardSerialOnTheFirstEntry) {
  AddAdapter(0, "AL005JLJA", "COM4");
  Start();
  // With this serial the status text differs from the "КОР подключен" shown for other adapters.
  EXPECT_EQ(text(IDC_ADAPTER_TEXT), "Плата подключена");
  EXPECT_EQ(app().comPort, 4);
}

TEST_F(PortSettings, AGapInTheEnumerationStopsTheScanNotTheList) {
  AddAdapter(0, "S0", "COM3");
  AddAdapter(2, "S2", "COM9");
  SetAdapterCount(3);
  Start();
  // COM3 and not COM9: the scan stops at the missing index 1, so the last adapter it saw is at
  // index 0.
  EXPECT_EQ(app().comPort, 3);
  std::vector<std::string> lines;
  gui::SetDialogHook([&](HWND dlg, int) {
    lines = listLines(dlg);
    EndDialog(dlg, 0);
  });
  command(IDM_SETTINGS);
  EXPECT_EQ(lines, (std::vector<std::string>{"0403   6001   S0   COM3", "0403   6001   S2   COM9"}));
}

TEST_F(PortSettings, PortLabelClickOpensTheCompactForm) {
  AddAdapter(0, "A1B2C3", "COM5");
  Start();
  std::string caption;
  RECT size = {};
  bool folderShown = true, speedShown = false;
  gui::SetDialogHook([&](HWND dlg, int) {
    caption = text(dlg);
    GetWindowRect(dlg, &size);
    // True if either folder control is visible; the compact form must show neither.
    folderShown = shown(dlg, IDC_SET_FOLDER_GROUP) || shown(dlg, IDC_SET_CHANGE);
    speedShown = shown(dlg, IDC_SET_SPEED);
    // "2 Mбит/c", with a Latin M in the list.
    char item[20] = {};
    SendDlgItemMessageA(dlg, IDC_SET_SPEED, CB_GETLBTEXT, 2, LPARAM(item));
    EXPECT_STREQ(item, "2 Mбит/c");
    // Index 2 is the 2 Mbit/s entry read just above.
    choose(dlg, IDC_SET_SPEED, 2);
    EndDialog(dlg, 0);
  });
  command(IDC_PORT_LABEL, STN_CLICKED);
  EXPECT_EQ(caption, "Настройки порта");
  // The compact form is 287 by 215 pixels.
  EXPECT_EQ(size.right - size.left, 287);
  EXPECT_EQ(size.bottom - size.top, 215);
  EXPECT_FALSE(folderShown);
  EXPECT_TRUE(speedShown);
  EXPECT_EQ(app().speed, 2000000);
  EXPECT_EQ(text(IDC_PORT_LABEL), "COM5 2 Мбит/c");  // Cyrillic М here
  DWORD stored = 0;
  // The new speed is written to "bdrate" at once.
  ASSERT_TRUE(UserNumber("bdrate", stored));
  EXPECT_EQ(stored, 2000000u);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{"Скорость порта изменена"});

  // The next start does not take 2 Мбит/c back.
  Stop();
  Start();
  // A stored 2000000 comes back as 200000 at start.
  EXPECT_EQ(app().speed, 200000);
}

// The registry value "port" with a network port's URL: the label and both
// forms of the dialog show it, and nothing there puts a COM port in its place.
TEST_F(PortSettings, ANetworkPortInTheRegistryTakesTheLabelAndTheDialog) {
  const std::string url = "rfc2217://127.0.0.1:7001";
  AddAdapter(0, "A1B2C3", "COM5");
  SetUserValue("port", url);
  Start();
  EXPECT_EQ(std::string(app().portPath), url);
  EXPECT_EQ(text(IDC_PORT_LABEL), url + " 200 Кбит/c");
  // Too long for the label's own room: it takes the adapter text's, up to the icon.
  EXPECT_FALSE(visible(IDC_ADAPTER_TEXT));
  EXPECT_EQ(place(IDC_PORT_LABEL).left, place(IDC_ADAPTER_TEXT).left);
  EXPECT_LE(place(IDC_PORT_LABEL).right, place(IDC_STATUS_ICON).left);

  struct Seen {
    std::string port;
    bool urlShown = false, comboShown = true, readOnly = false;
  } seen;
  gui::SetDialogHook([&](HWND dlg, int) {
    HWND edit = GetDlgItem(dlg, IDC_SET_PORT_URL);
    // In member order: the edit's text, whether the URL edit and the COM combo are shown, and
    // whether the edit is read-only.
    seen = {text(edit), shown(dlg, IDC_SET_PORT_URL), shown(dlg, IDC_SET_PORT),
            (GetWindowLongA(edit, GWL_STYLE) & ES_READONLY) != 0};
    // Index 0 is 115,2 Kbit/s, as the label then shows.
    choose(dlg, IDC_SET_SPEED, 0);
    EndDialog(dlg, 0);
  });
  command(IDM_SETTINGS);
  EXPECT_EQ(seen.port, url);
  EXPECT_TRUE(seen.urlShown);
  EXPECT_FALSE(seen.comboShown);
  EXPECT_TRUE(seen.readOnly);
  EXPECT_EQ(text(IDC_PORT_LABEL), url + " 115,2 Кбит/c");

  // Neither a device change nor the label's own form brings the COM port back.
  RemoveAdapters();
  SendMessageA(main(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
  EXPECT_EQ(text(IDC_PORT_LABEL), url + " 115,2 Кбит/c");
  EXPECT_FALSE(visible(IDC_ADAPTER_TEXT));
  // The hand cursor stays over the label even with no adapter, because the network port is still
  // there.
  EXPECT_EQ(cursorOverLabel(main()), LoadCursor(nullptr, IDC_HAND));
  // Back to the defaults, so every value checked below comes from this second opening.
  seen = {};
  command(IDC_PORT_LABEL, STN_CLICKED);
  EXPECT_EQ(seen.port, url);
  EXPECT_FALSE(seen.comboShown);
  EXPECT_EQ(text(IDC_PORT_LABEL), url + " 115,2 Кбит/c");
  EXPECT_EQ(std::string(app().portPath), url);
}

// Only a network port's URL is taken; anything else leaves the window as without it.
TEST_F(PortSettings, AValueThatIsNoNetworkPortIsIgnored) {
  AddAdapter(0, "A1B2C3", "COM5");
  // Cases: empty, a host without a port, port 0, two COM names and a file path.
  for (const char* value : {"", "socket://unit-3", "rfc2217://127.0.0.1:0", "COM7", "\\\\.\\COM7", "C:\\dev\\x"}) {
    SetUserValue("port", std::string(value));
    Start();
    EXPECT_STREQ(app().portPath, "") << value;
    EXPECT_EQ(text(IDC_PORT_LABEL), "COM5 200 Кбит/c") << value;
    EXPECT_TRUE(visible(IDC_ADAPTER_TEXT)) << value;
    bool comboShown = false, urlShown = true;
    gui::SetDialogHook([&](HWND dlg, int) {
      comboShown = shown(dlg, IDC_SET_PORT);
      urlShown = shown(dlg, IDC_SET_PORT_URL);
      EndDialog(dlg, 0);
    });
    command(IDM_SETTINGS);
    EXPECT_TRUE(comboShown) << value;
    EXPECT_FALSE(urlShown) << value;
    // Stopped each time, so the next value is read at a fresh start.
    Stop();
  }
}

TEST_F(PortSettings, NormalFormShowsTheFolderAndComplainsAboutAnOddSpeed) {
  SetUserValue("m_path", std::string("D:\\KOR data"));
  Start();
  boxes.clear();
  // 9600 is not in the speed list, so nothing is selected and the error box appears.
  app().speed = 9600;
  std::string caption, folder;
  int speedSelected = 0;
  gui::SetDialogHook([&](HWND dlg, int) {
    caption = text(dlg);
    folder = text(GetDlgItem(dlg, IDC_SET_FOLDER));
    speedSelected = int(SendDlgItemMessageA(dlg, IDC_SET_SPEED, CB_GETCURSEL, 0, 0));
    EXPECT_TRUE(shown(dlg, IDC_SET_CHANGE));
    // WM_CLOSE ends the dialog without the OK path.
    SendMessageA(dlg, WM_CLOSE, 0, 0);
  });
  command(IDM_SETTINGS);
  EXPECT_EQ(caption, "Настройки");
  EXPECT_EQ(folder, "D:\\KOR data");
  EXPECT_EQ(speedSelected, CB_ERR);
  ASSERT_EQ(boxTexts(), std::vector<std::string>{"Ошибка инициализации скорости порта"});
  EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONERROR));
  // The window handle is cleared once the dialog has closed.
  EXPECT_EQ(app().settingsWindow, nullptr);
}

}  // namespace
}  // namespace kor::test
