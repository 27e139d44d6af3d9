// Start-up, the command line and the message loop.
#include <windows.h>

#include <commctrl.h>

#include "app/settings.h"
#include "gui/resource.h"
#include "gui/wide_text.h"
#include "gui/window.h"
#include "params/param_file.h"
#include "params/params_host.h"

namespace kor::gui {

namespace {

HACCEL g_accel = nullptr;

// What the parameter files ask of the main window when the program is started
// with one; the editor's own parts arrive with the editor.
class MainWindowHost : public ParamsHost {
 public:
  void OpenEditorForCommandLineFile() override {
    PostMessageW(MainWindow(), WM_COMMAND, IDM_PARAMS_EDITOR, kCommandLineMarker);
  }
  void BroadcastCloseOthers() override {
    PostMessageW(HWND_BROADCAST, app().closeMessage, WPARAM(MainWindow()), 0);
  }
};

MainWindowHost g_host;

}  // namespace

HWND MainWindow() { return static_cast<HWND>(app().mainWindow); }

RECT RememberMainPlace() {
  AppState& a = app();
  RECT r;
  GetWindowRect(MainWindow(), &r);
  a.rectLeft = r.left;
  a.rectTop = r.top;
  a.rectRight = r.right;
  a.rectBottom = r.bottom;
  return r;
}

void MoveWindowTo(HWND w, int left, int top) {
  SetWindowPos(w, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
}
HACCEL Accelerators() { return g_accel; }
void SetAccelerators(HACCEL a) { g_accel = a; }

bool StartUp(HINSTANCE instance) {
  AppState& a = app();
  a.instance = instance;
  InitCommonControls();
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  set_operator(&window_operator());
  set_params_host(&g_host);

  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  SettingsStartUp(FromW(program).c_str());

  g_accel = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCEL));
  // A Unicode window from the start: typed and shown texts never pass through
  // the system's code page.
  HWND w = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainWindowProc, 0);
  a.closeMessage = RegisterWindowMessageW(L"CloseKorSync");
  return w != nullptr;
}

void TakeCommandLine(const char* commandLine) { TakeCommandLineFile(commandLine); }

int MessageLoop() {
  AppState& a = app();
  static_assert(sizeof(MSG) <= sizeof a.message, "the message record fits AppState");
  MSG& m = *reinterpret_cast<MSG*>(a.message);
  // -1 is a failure of the call itself, not a message: end rather than spin.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    HWND main = MainWindow();
    if (main && TranslateAcceleratorW(main, g_accel, &m)) continue;
    if (main && IsDialogMessageW(main, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return int(m.wParam);
}

std::string CommandLineArguments(const wchar_t* line) {
  const wchar_t* p = line ? line : L"";
  // The program's name, quoted or not, then the blanks after it.
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p) {
    }
    if (*p) ++p;
  } else {
    while (*p > L' ') ++p;
  }
  while (*p && *p <= L' ') ++p;
  return FromW(p);
}

int RunKorSync(HINSTANCE instance) {
  if (!StartUp(instance)) return 1;
  TakeCommandLine(CommandLineArguments(GetCommandLineW()).c_str());
  return MessageLoop();
}

void ShutDown() {
  if (HWND w = MainWindow()) DestroyWindow(w);
  set_operator(nullptr);
  set_params_host(nullptr);
  SetMessageBoxHook(nullptr);
  SetDialogHook(nullptr);
  reset_app_state();
}

}  // namespace kor::gui
