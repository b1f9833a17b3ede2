// A stand-in for the program's start-up, built from the runner's real pieces: console, single
// instance, COM, a main window that handles the runner's messages. Tests start it as a separate
// process, first and second copy alike.
//
//   runner_tool --mutex NAME --message NAME --title TITLE --show hidden|minimised|normal|untitled
//               --events PREFIX
//
// "untitled" keeps the creation title, as before the app sets its own. The tool opens the events
// PREFIX-ready (set once the window exists), PREFIX-shown (set after a show request was handled)
// and PREFIX-flushed (set on WM_APP, which tests post after everything else).
#include <windows.h>

#include <map>
#include <string>

#include "platform/win/running_copy.h"
#include "platform/win/text_encoding.h"
#include "runner/win/com_apartment.h"
#include "runner/win/command_line.h"
#include "runner/win/console.h"
#include "runner/win/main_window_messages.h"
#include "runner/win/resource_ids.h"
#include "runner/win/title_bar_theme.h"
#include "runner/win/window_dpi.h"

namespace {

using namespace orlimo::win;

constexpr wchar_t kWindowClass[] = L"ORLIMO_DODUZ_RUNNER_WINDOW";

MainWindowMessages* messages = nullptr;
HANDLE shownEvent = nullptr;
HANDLE flushedEvent = nullptr;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (messages && messages->Handle(window, message, wParam, lParam, &result)) {
    SetEvent(shownEvent);
    return result;
  }
  switch (message) {
    case WM_DPICHANGED:
      MoveToSuggestedRect(window, *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_APP:
      SetEvent(flushedEvent);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

std::map<std::string, std::wstring> Options() {
  std::map<std::string, std::wstring> options;
  const auto arguments = CollectArguments();
  for (size_t i = 0; i + 1 < arguments.size(); i += 2) options[arguments[i]] = ToWide(arguments[i + 1]);
  return options;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  AttachConsoleForDiagnostics();
  auto options = Options();
  InstanceNames names;
  names.mutex = options["--mutex"];
  names.showWindowMessage = options["--message"];
  names.windowTitle = options["--title"];

  SingleInstanceLock lock(names.mutex);
  if (lock.AnotherCopyRunning()) {
    AskRunningCopyToShow(names);
    return 0;
  }

  ComApartment com;
  const std::wstring events = options["--events"];
  HANDLE readyEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, (events + L"-ready").c_str());
  shownEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, (events + L"-shown").c_str());
  flushedEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, (events + L"-flushed").c_str());

  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_ICON));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassW(&windowClass)) return 1;

  MainWindowMessages handler(names.showWindowMessage);
  messages = &handler;
  const POINT origin{10, 10};
  const PixelRect place = ScaleToDpi(origin, SIZE{1280, 720}, DpiOfMonitorNear(origin));
  HWND window = CreateWindowExW(0, kWindowClass, L"orlimo_cloud", WS_OVERLAPPEDWINDOW, place.x, place.y, place.width,
                                place.height, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  UpdateTitleBarTheme(window);
  MarkAsMainWindow(window);

  const std::wstring show = options["--show"];
  if (show != L"untitled") SetWindowTextW(window, names.windowTitle.c_str());
  if (show == L"minimised") ShowWindow(window, SW_SHOWMINNOACTIVE);
  if (show == L"normal") ShowWindow(window, SW_SHOWNORMAL);
  SetEvent(readyEvent);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
