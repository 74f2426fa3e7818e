#include "windows/web_window.hpp"

#include <dwmapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <optional>

#include "WebView2.h"
#include "lib/bridge.hpp"
#include "lib/navigation.hpp"
#include "lib/request.hpp"
#include "lib/web_process.hpp"
#include "windows/com.hpp"
#include "windows/handler.hpp"
#include "windows/page_channel.hpp"
#include "windows/wide.hpp"

namespace ombrix::win {
namespace {

constexpr wchar_t kWindowClass[] = L"OmbrixMainWindow";
constexpr int kIconResource = 32512;
constexpr DWORD kDarkModeAttribute = 20;         // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kDarkModeAttributeBefore20H1 = 19;  // its number on Windows 10 before 20H1

std::string take_string(LPWSTR raw) {
  if (!raw) return {};
  std::string text = narrow(raw);
  CoTaskMemFree(raw);
  return text;
}

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::filesystem::path path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &raw))) path = raw;
  CoTaskMemFree(raw);
  return path;
}

// A file name in `dir` that does not exist yet: "name.ext", then "name (1).ext" and so on.
std::filesystem::path unique_destination(const std::filesystem::path& dir, const std::string& name) {
  const std::filesystem::path base = std::filesystem::u8path(name);
  std::filesystem::path candidate = dir / base;
  for (int n = 1; std::filesystem::exists(candidate) && n < 10000; ++n) {
    candidate = dir / (base.stem().wstring() + L" (" + std::to_wstring(n) + L")" + base.extension().wstring());
  }
  return candidate;
}

void open_externally(const std::string& uri) {
  if (const auto wide = widen(uri)) ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Runs the message loop until `done` holds or the loop is asked to quit.
bool pump_until(const bool& done) {
  MSG msg;
  while (!done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// Starts one of WebView2's asynchronous creations with `start` and runs the message loop until
// its completion handler has put the created object into `out`, or says why not.
template <typename Handler, typename Created, typename Start>
std::optional<std::string> create_and_wait(REFIID handler_iid, std::string_view what, ComPtr<Created>& out,
                                           Start&& start) {
  bool done = false;
  HRESULT outcome = E_FAIL;
  const auto completed = make_handler<Handler>(handler_iid, [&](HRESULT result, Created* created) {
    outcome = result;
    if (SUCCEEDED(result)) out = ComPtr<Created>::share(created);
    done = true;
    return S_OK;
  });
  const HRESULT started = start(completed.get());
  if (FAILED(started)) return describe_hresult(what, started);
  if (!pump_until(done)) return std::string(what) + ": the program was asked to quit first";
  if (FAILED(outcome) || !out) return describe_hresult(what, FAILED(outcome) ? outcome : E_FAIL);
  return std::nullopt;
}

class WebWindow final : public HostApp {
 public:
  WebWindow(const AppConfig& config, CommandHandler& commands, WindowFolders folders)
      : config_(config), commands_(commands), folders_(std::move(folders)) {}
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;
  ~WebWindow() override {
    if (controller_) controller_->Close();
    if (hwnd_) DestroyWindow(hwnd_);
  }

  std::optional<std::string> start();
  int run() override;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  std::optional<std::string> create_environment();
  std::optional<std::string> create_window();
  std::optional<std::string> create_controller();
  void set_up_view();
  void fit_view();
  SIZE logical_to_window(int width, int height, UINT dpi) const;

  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args);
  HRESULT on_download(ICoreWebView2DownloadStartingEventArgs* args);
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);

  AppConfig config_;
  CommandHandler& commands_;
  WindowFolders folders_;
  HWND hwnd_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  WebProcessWatch web_process_;
  int status_ = 0;  // the process's exit status once the loop ends
};

std::optional<std::string> WebWindow::start() {
  if (auto error = create_environment()) return error;
  if (auto error = create_window()) return error;
  if (auto error = create_controller()) return error;
  set_up_view();
  return std::nullopt;
}

std::optional<std::string> WebWindow::create_environment() {
  LPWSTR version = nullptr;
  const HRESULT found = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  const bool installed = SUCCEEDED(found) && version;
  CoTaskMemFree(version);
  if (!installed) {
    return describe_hresult("the Microsoft Edge WebView2 runtime is not installed",
                            FAILED(found) ? found : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  }
  std::error_code ignored;
  std::filesystem::create_directories(folders_.data, ignored);
  return create_and_wait<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "the WebView2 runtime could not be started",
      environment_, [&](auto* completed) {
        return CreateCoreWebView2EnvironmentWithOptions(nullptr, folders_.data.wstring().c_str(), nullptr, completed);
      });
}

SIZE WebWindow::logical_to_window(int width, int height, UINT dpi) const {
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

std::optional<std::string> WebWindow::create_window() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const int big = GetSystemMetrics(SM_CXICON) > 0 ? GetSystemMetrics(SM_CXICON) : 32;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WebWindow::window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = CreateSolidBrush(RGB(0x11, 0x13, 0x18));  // dark until the page paints
  wc.lpszClassName = kWindowClass;
  wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, big, big, 0));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return describe_error("the window class could not be registered", GetLastError());
  }
  const std::wstring title = *widen(config_.identity.title);
  hwnd_ = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (!hwnd_) return describe_error("the window could not be created", GetLastError());

  // Dark frame whatever the system theme.
  const BOOL dark = TRUE;
  if (FAILED(DwmSetWindowAttribute(hwnd_, kDarkModeAttribute, &dark, sizeof dark))) {
    DwmSetWindowAttribute(hwnd_, kDarkModeAttributeBefore20H1, &dark, sizeof dark);
  }

  // 1240 × 820 logical pixels of client area, centred in the work area of the window's monitor.
  const UINT dpi = GetDpiForWindow(hwnd_);
  const SIZE size = logical_to_window(config_.identity.width, config_.identity.height, dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const int x = work.left + std::max(0L, (work.right - work.left - size.cx) / 2);
  const int y = work.top + std::max(0L, (work.bottom - work.top - size.cy) / 2);
  SetWindowPos(hwnd_, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd_);
  return std::nullopt;
}

std::optional<std::string> WebWindow::create_controller() {
  if (auto error = create_and_wait<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "the web view could not be created",
          controller_, [&](auto* completed) { return environment_->CreateCoreWebView2Controller(hwnd_, completed); })) {
    return error;
  }
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    return std::string("the web view could not be created: no CoreWebView2");
  }
  return std::nullopt;
}

void WebWindow::set_up_view() {
  fit_view();
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
#ifndef OMBRIX_DEV_SERVER
    settings->put_AreDevToolsEnabled(FALSE);
#endif
    settings->put_IsZoomControlEnabled(TRUE);  // Ctrl with +, -, 0 and the mouse wheel
    settings->put_IsStatusBarEnabled(FALSE);
  }

  EventRegistrationToken token{};
  if (config_.bundle) {
    const std::wstring filter = *widen(std::string(config_.source.origin) + "/*");
    view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view_->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return on_resource_requested(args);
            })
            .get(),
        &token);
  }
  const std::wstring page = *widen(config_.page_script);
  view_->AddScriptToExecuteOnDocumentCreated(page.c_str(), nullptr);
  const std::wstring relay = *widen(relay_script(config_.source.origin));
  view_->AddScriptToExecuteOnDocumentCreated(relay.c_str(), nullptr);

  view_->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_message(args); })
          .get(),
      &token);
  view_->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return on_navigation(args); })
          .get(),
      &token);
  view_->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return on_new_window(args); })
          .get(),
      &token);
  view_->add_PermissionRequested(
      make_handler<ICoreWebView2PermissionRequestedEventHandler>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) { return on_permission(args); })
          .get(),
      &token);
  if (const auto view4 = view_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    view4->add_DownloadStarting(
        make_handler<ICoreWebView2DownloadStartingEventHandler>(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) { return on_download(args); })
            .get(),
        &token);
  }
  view_->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return on_process_failed(args); })
          .get(),
      &token);
  // The window cannot be closed or retitled from the page: nothing is subscribed for that.
  const std::wstring start = *widen(config_.source.start_url);
  view_->Navigate(start.c_str());
  controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebWindow::fit_view() {
  if (!controller_) return;
  RECT bounds;
  GetClientRect(hwnd_, &bounds);
  controller_->put_Bounds(bounds);
}

HRESULT WebWindow::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR raw_uri = nullptr;
  request->get_Uri(&raw_uri);
  const std::string uri = take_string(raw_uri);
  if (!is_on_origin(uri, config_.source.origin)) return S_OK;  // not ours: the filter is a prefix

  // Decompressed once for this request, straight from the embedded table.
  const Response answer = answer_request(*config_.bundle, request_path(uri, config_.source.origin));
  ComPtr<IStream> body = ComPtr<IStream>::adopt(
      SHCreateMemStream(answer.body.data(), static_cast<UINT>(answer.body.size())));
  std::string headers;
  if (!answer.content_type.empty()) headers += "Content-Type: " + answer.content_type + "\r\n";
  if (answer.security_policy) headers += "Content-Security-Policy: " + *answer.security_policy + "\r\n";
  headers += "Cache-Control: no-store";
  const std::wstring wide_headers = widen(headers).value_or(L"");
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT hr = environment_->CreateWebResourceResponse(body.get(), answer.status,
                                                             answer.status == 200 ? L"OK" : L"Not Found",
                                                             wide_headers.c_str(), response.put());
  if (SUCCEEDED(hr)) args->put_Response(response.get());
  return S_OK;
}

HRESULT WebWindow::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Only the top frame's messages reach this event; the sender must be the host's own page.
  LPWSTR raw_source = nullptr;
  args->get_Source(&raw_source);
  const std::string source = take_string(raw_source);
  LPWSTR raw_message = nullptr;
  if (!is_on_origin(source, config_.source.origin) || FAILED(args->TryGetWebMessageAsString(&raw_message))) {
    CoTaskMemFree(raw_message);
    return S_OK;
  }
  const std::string message = take_string(raw_message);
  const nlohmann::json id = message_id(message);
  ComPtr<ICoreWebView2> view = view_;
  handle_bridge_message(commands_, message, [view, id](CommandResult result) {
    const std::wstring reply = widen(reply_text(id, result)).value_or(L"");
    view->PostWebMessageAsString(reply.c_str());
  });
  return S_OK;
}

HRESULT WebWindow::on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR raw_uri = nullptr;
  args->get_Uri(&raw_uri);
  const std::string uri = take_string(raw_uri);
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  switch (decide_navigation({uri, false, user == TRUE}, config_.source.origin)) {
    case Navigation::allow:
    case Navigation::download:  // WebView2 turns it into a download (on_download)
      break;
    case Navigation::open_externally:
      open_externally(uri);
      args->put_Cancel(TRUE);
      break;
    case Navigation::refuse:
      args->put_Cancel(TRUE);
      break;
  }
  return S_OK;
}

HRESULT WebWindow::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);  // never a second window
  LPWSTR raw_uri = nullptr;
  args->get_Uri(&raw_uri);
  const std::string uri = take_string(raw_uri);
  if (decide_navigation({uri, true, true}, config_.source.origin) == Navigation::open_externally) {
    open_externally(uri);
  }
  return S_OK;
}

HRESULT WebWindow::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  LPWSTR raw_uri = nullptr;
  args->get_Uri(&raw_uri);
  const std::string uri = take_string(raw_uri);
  // The microphone records voice messages on the host's own page; nothing else is granted.
  const bool allowed = kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE && is_on_origin(uri, config_.source.origin);
  args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
  return S_OK;
}

HRESULT WebWindow::on_download(ICoreWebView2DownloadStartingEventArgs* args) {
  LPWSTR raw_path = nullptr;
  args->get_ResultFilePath(&raw_path);
  const std::filesystem::path suggested = raw_path ? std::filesystem::path(raw_path) : std::filesystem::path();
  CoTaskMemFree(raw_path);
  if (folders_.downloads.empty()) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  std::error_code ignored;
  std::filesystem::create_directories(folders_.downloads, ignored);
  const std::string name = safe_download_name(narrow(suggested.filename().wstring()), NameRules::windows);
  const std::filesystem::path target = unique_destination(folders_.downloads, name);
  args->put_ResultFilePath(target.wstring().c_str());
  return S_OK;
}

HRESULT WebWindow::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The whole web view is gone; there is nothing left to reload.
    std::fprintf(stderr, "%s\n", running_error("the WebView2 browser process ended").c_str());
    status_ = kFailureStatus;
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);  // not from inside WebView2's own event
    return S_OK;
  }
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
      kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
    return S_OK;  // a helper process (GPU, utility): WebView2 restarts it itself
  }
  const char* why = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE ? "stopped responding"
                                                                                         : "ended";
  const auto decision = web_process_.on_ended(why, WebProcessWatch::Clock::now());
  std::fprintf(stderr, "%s\n", decision.message.c_str());
  if (decision.action == WebProcessWatch::Action::reload) {
    view_->Reload();
  } else {
    status_ = kFailureStatus;
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);  // not from inside WebView2's own event
  }
  return S_OK;
}

LRESULT CALLBACK WebWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT WebWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      fit_view();
      if (controller_) controller_->put_IsVisible(wparam != SIZE_MINIMIZED);
      return 0;
    case WM_GETMINMAXINFO: {
      const SIZE minimum = logical_to_window(config_.identity.min_width, config_.identity.min_height,
                                             GetDpiForWindow(hwnd_));
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {minimum.cx, minimum.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_DESTROY:
      if (controller_) controller_->Close();
      controller_ = {};
      view_ = {};
      hwnd_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

int WebWindow::run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return status_;
}

}  // namespace

WindowFolders default_folders(std::string_view app_id) {
  WindowFolders folders;
  const std::filesystem::path local = known_folder(FOLDERID_LocalAppData);
  if (!local.empty()) folders.data = local / std::filesystem::u8path(std::string(app_id));
  folders.downloads = known_folder(FOLDERID_Downloads);
  return folders;
}

BuildResult build_web_window(const AppConfig& config, CommandHandler& commands, const WindowFolders& folders) {
  auto window = std::make_unique<WebWindow>(config, commands, folders);
  if (auto error = window->start()) return {nullptr, std::move(*error)};
  return {std::move(window), {}};
}

}  // namespace ombrix::win
