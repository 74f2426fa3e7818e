/*
 * Creates and runs the application's main Win32 window, which hosts a WebView2 controller.
 * build_web_window constructs a WebWindow and calls start. start checks the runtime and creates
 * the environment, then the window, then the controller, waiting for each through create_and_wait,
 * and finally attaches the event handlers and navigates to the start address. window_proc delivers
 * messages to the object it finds in GWLP_USERDATA. Work from other threads arrives as kRunJob
 * messages carrying a heap-allocated std::function, which the window thread runs and frees. The
 * close service records an exit status and posts WM_CLOSE; WM_DESTROY then tears down the web view
 * and ends the loop in run, which returns that status.
 */
#include "windows/web_window.hpp"

#include <dwmapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <iostream>

#include "windows/com.hpp"
#include "windows/creation.hpp"
#include "windows/view_events.hpp"
#include "windows/wide.hpp"

namespace ombrix::win {
namespace {

constexpr wchar_t kWindowClass[] = L"OmbrixMainWindow";
constexpr int kIconResource = 32512;
constexpr DWORD kDarkModeAttribute = 20;         // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kDarkModeAttributeBefore20H1 = 19;  // its number on Windows 10 before 20H1
constexpr UINT kRunJob = WM_APP + 1;             // lParam: a std::function<void()> to run and free

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::filesystem::path path;
  // The buffer from SHGetKnownFolderPath is freed with CoTaskMemFree whether or not the call
  // succeeds. On failure the path stays empty.
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &raw))) path = raw;
  CoTaskMemFree(raw);
  return path;
}

void shell_open(const std::string& uri) {
  // An address that is not valid UTF-8 is not opened at all.
  if (const auto wide = widen(uri)) ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CALLBACK run_background_job(PTP_CALLBACK_INSTANCE, void* context) {
  // Takes ownership of the job that run_in_background submitted, so the job is freed once it has
  // run.
  const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(context));
  (*job)();
}

bool run_in_background(std::function<void()> job) {
  auto boxed = std::make_unique<std::function<void()>>(std::move(job));
  // If the thread pool refuses the callback, boxed still owns the job and frees it on return.
  if (!TrySubmitThreadpoolCallback(&run_background_job, boxed.get(), nullptr)) return false;
  boxed.release();  // run_background_job owns it now
  return true;
}

// An icon the window owns, destroyed with it.
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, decltype(&DestroyIcon)>;
// The icon fields start empty but already carry the deleter, so a later move-assignment destroys
// whatever icon they held.
Icon no_icon() { return Icon(nullptr, &DestroyIcon); }

class WebWindow final : public HostApp {
 public:
  // events_ is built from services(), whose lambdas capture this and read options_. options_ is
  // declared before events_, so it is initialized first.
  WebWindow(const AppConfig& config, CommandHandler& commands, WindowOptions options)
      : config_(config),
        options_(std::move(options)),
        events_(config, commands, options_.folders.downloads, services()) {}
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;
  // Handlers are detached first so they cannot run against a half-destroyed window, and the
  // controller is closed before its parent window is destroyed. After WM_DESTROY both controller_
  // and hwnd_ are already null, so those steps are skipped.
  ~WebWindow() override {
    events_.detach();
    if (controller_) controller_->Close();
    if (hwnd_) DestroyWindow(hwnd_);
  }

  // nullopt when the window is up (or was closed during start-up: see closed_); else the error.
  std::optional<std::string> start();
  int run() override;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  ViewServices services();

  std::optional<std::string> create_window();
  void load_icons(UINT dpi);
  void fit_view();
  void position_changed();
  SIZE logical_to_window(int width, int height, UINT dpi) const;

  AppConfig config_;
  WindowOptions options_;
  HWND hwnd_ = nullptr;
  std::atomic<HWND> job_target_{nullptr};  // hwnd_ for posting jobs from any thread
  Icon big_icon_ = no_icon();
  Icon small_icon_ = no_icon();
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ViewEvents events_;
  int status_ = 0;                 // the process's exit status once the loop ends
  std::optional<int> closed_;      // the window was closed during start-up, with this status
};

ViewServices WebWindow::services() {
  ViewServices services;
  // Callable from any thread. If PostMessageW fails, boxed still owns the job and frees it. If it
  // succeeds, the kRunJob case in handle takes ownership.
  services.post_to_window = [this](std::function<void()> job) {
    auto boxed = std::make_unique<std::function<void()>>(std::move(job));
    // A window already gone drops the job (and frees it here).
    const HWND target = job_target_.load();
    if (target && PostMessageW(target, kRunJob, 0, reinterpret_cast<LPARAM>(boxed.get()))) boxed.release();
  };
  services.run_in_background = &run_in_background;
  // Options left empty are filled with defaults: shell_open here, and a std::cerr writer for log
  // below.
  services.open_externally = options_.open_externally ? options_.open_externally : &shell_open;
  // Records the status that run returns, then posts WM_CLOSE. The default handling of WM_CLOSE
  // destroys the window, and WM_DESTROY posts the quit message that ends the loop.
  services.close = [this](int status) {
    status_ = status;
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  };
  services.log = options_.log ? options_.log : [](const std::string& line) { std::cerr << line << std::endl; };
  return services;
}

std::optional<std::string> WebWindow::start() {
  // The runtime check comes first, so a missing runtime is reported with its reason before any
  // folder or window exists.
  if (auto missing = options_.runtime.check()) return missing;
  std::error_code ignored;
  // The user data folder is created before the environment that uses it; creation errors are
  // ignored.
  std::filesystem::create_directories(options_.folders.data, ignored);
  auto environment = create_and_wait<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      ICoreWebView2Environment>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "the WebView2 runtime could not be started",
      [&](auto* completed) { return options_.runtime.create_environment(options_.folders.data, completed); });
  // A quit during the wait means the application should end with that status. start reports
  // success, and run returns the status without entering the loop.
  if (environment.quit) {
    closed_ = environment.quit;
    return std::nullopt;
  }
  if (!environment.created) return environment.error;
  environment_ = environment.created;

  // The window has to exist before the controller, which is created inside hwnd_.
  if (auto error = create_window()) return error;

  auto controller = create_and_wait<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    ICoreWebView2Controller>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "the web view could not be created",
      [&](auto* completed) { return environment_->CreateCoreWebView2Controller(hwnd_, completed); });
  if (controller.quit) {  // closed while the web view was being made: a normal end
    closed_ = controller.quit;
    return std::nullopt;
  }
  if (!controller.created) return controller.error;
  controller_ = controller.created;
  ComPtr<ICoreWebView2> view;
  // A controller that yields no CoreWebView2 is treated as a failed creation.
  if (FAILED(controller_->get_CoreWebView2(view.put())) || !view) {
    return std::string("the web view could not be created: no CoreWebView2");
  }

  // The window was sized and shown before controller_ existed, so the WM_SIZE it received then did
  // nothing; this call sizes the view now.
  fit_view();
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
#ifndef OMBRIX_DEV_SERVER
    // Developer tools stay enabled only in builds that define OMBRIX_DEV_SERVER.
    settings->put_AreDevToolsEnabled(FALSE);
#endif
    settings->put_IsZoomControlEnabled(TRUE);  // Ctrl with +, -, 0 and the mouse wheel
    settings->put_IsStatusBarEnabled(FALSE);
  }
  // Handlers are attached before Navigate, so the page's first request already reaches them.
  events_.attach(environment_, view);
  // A start address that is not valid UTF-8 becomes an empty string.
  const std::wstring start_url = widen(config_.source.start_url).value_or(L"");
  view->Navigate(start_url.c_str());
  // Gives keyboard focus to the page as soon as it starts loading.
  controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return std::nullopt;
}

SIZE WebWindow::logical_to_window(int width, int height, UINT dpi) const {
  // Scales logical pixels by dpi over 96, with rounding, then grows the rectangle by the
  // overlapped frame and caption at that dpi, with no menu. For example, 1240 logical pixels at
  // 144 dpi give 1860 client pixels plus the frame width.
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// The icons at the sizes the system wants for `dpi`, replacing (and freeing) the previous ones.
void WebWindow::load_icons(UINT dpi) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const auto load = [&](int metric) {
    // A metric of zero or less falls back to 32 pixels.
    const int size = GetSystemMetricsForDpi(metric, dpi);
    return Icon(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                              size > 0 ? size : 32, size > 0 ? size : 32, 0)),
                &DestroyIcon);
  };
  Icon big = load(SM_CXICON);
  Icon small = load(SM_CXSMICON);
  // The new icons are set before the old ones are released, so the window never holds a freed
  // icon. A failed load sets a null icon.
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
  big_icon_ = std::move(big);  // the old ones are no longer the window's: freed here
  small_icon_ = std::move(small);
}

std::optional<std::string> WebWindow::create_window() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WebWindow::window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = CreateSolidBrush(RGB(0x11, 0x13, 0x18));  // dark until the page paints
  wc.lpszClassName = kWindowClass;
  // The class owns its brush from here on; a class that exists already keeps its own.
  if (!RegisterClassExW(&wc)) {
    const DWORD error = GetLastError();
    // The brush is deleted both when registration failed and when the class already existed, since
    // in neither case did a class take it.
    DeleteObject(wc.hbrBackground);
    // A class already registered under this name is reused.
    if (error != ERROR_CLASS_ALREADY_EXISTS) return describe_error("the window class could not be registered", error);
  }
  const std::wstring title = widen(config_.identity.title).value_or(L"Ombrix");
  // this is passed as the creation parameter, which window_proc stores at WM_NCCREATE. hwnd_ is
  // still null until CreateWindowExW returns, so messages sent during creation go to
  // DefWindowProcW.
  hwnd_ = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (!hwnd_) return describe_error("the window could not be created", GetLastError());
  // From here on, other threads can post jobs to the window.
  job_target_ = hwnd_;

  // Dark frame whatever the system theme.
  const BOOL dark = TRUE;
  // If the first attribute number is rejected, the older number is tried next. If both fail, the
  // frame follows the system theme.
  if (FAILED(DwmSetWindowAttribute(hwnd_, kDarkModeAttribute, &dark, sizeof dark))) {
    DwmSetWindowAttribute(hwnd_, kDarkModeAttributeBefore20H1, &dark, sizeof dark);
  }

  // 1240 × 820 logical pixels of client area, centred in the work area of the window's monitor.
  const UINT dpi = GetDpiForWindow(hwnd_);
  load_icons(dpi);
  const SIZE size = logical_to_window(config_.identity.width, config_.identity.height, dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  // For example, a work area 1920 wide and a window 1260 wide give left + 330. std::max keeps a
  // window larger than the work area at the work area's top-left corner. 0L matches RECT's LONG
  // fields.
  const int x = work.left + std::max(0L, (work.right - work.left - size.cx) / 2);
  const int y = work.top + std::max(0L, (work.bottom - work.top - size.cy) / 2);
  SetWindowPos(hwnd_, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // Showing the window sends WM_SIZE, which fit_view ignores until the controller exists.
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd_);
  return std::nullopt;
}

void WebWindow::fit_view() {
  if (!controller_) return;
  RECT bounds;
  // The client rectangle starts at 0,0, so the view fills the whole client area.
  GetClientRect(hwnd_, &bounds);
  controller_->put_Bounds(bounds);
}

// Drop-downs, IME candidates and accessibility bounds are placed in screen coordinates.
void WebWindow::position_changed() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

LRESULT CALLBACK WebWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // lpCreateParams is the WebWindow that create_window passed to CreateWindowExW. Any message
  // before WM_NCCREATE finds no pointer and goes to the default procedure.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // The hwnd_ check also sends messages that arrive after WM_DESTROY clears hwnd_ to the default
  // procedure.
  if (!self || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT WebWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunJob: {
      // Takes back ownership of the job posted by post_to_window, runs it on the window thread and
      // frees it.
      const std::unique_ptr<std::function<void()>> job(reinterpret_cast<std::function<void()>*>(lparam));
      (*job)();
      return 0;
    }
    case WM_SIZE:
      fit_view();
      // The web view is hidden while the window is minimized and shown again on any other size
      // change.
      if (controller_) controller_->put_IsVisible(wparam != SIZE_MINIMIZED);
      return 0;
    case WM_MOVE:
      position_changed();
      return 0;
    case WM_GETMINMAXINFO: {
      // The minimum is recomputed on every query, so it follows the dpi of the window's current
      // monitor.
      const SIZE minimum = logical_to_window(config_.identity.min_width, config_.identity.min_height,
                                             GetDpiForWindow(hwnd_));
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {minimum.cx, minimum.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor with another scale: the suggested size keeps the logical size; the
      // web view follows the scale itself once told where the window is now.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      // The new dpi arrives in wparam, and the icons are reloaded at the sizes the system wants
      // for it.
      load_icons(HIWORD(wparam));
      position_changed();
      return 0;
    }
    case WM_SETFOCUS:
      // Focus given to the window is passed on to the page.
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_DESTROY:
      // The order matters. Handlers are detached first, then the controller is closed. Clearing
      // job_target_ makes later cross-thread posts drop their jobs. Clearing hwnd_ keeps the
      // destructor from destroying the window a second time. PostQuitMessage ends the loop in run.
      events_.detach();
      if (controller_) controller_->Close();
      controller_ = {};
      job_target_ = nullptr;
      hwnd_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

int WebWindow::run() {
  // A window closed during start-up never enters the loop.
  if (closed_) return *closed_;
  MSG msg;
  // GetMessageW returns 0 on WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // status_ is the value passed to close, or 0 when the window was closed some other way.
  return status_;
}

}  // namespace

WindowFolders default_folders(std::string_view app_id) {
  WindowFolders folders;
  const std::filesystem::path local = known_folder(FOLDERID_LocalAppData);
  // Without a local application data folder, data stays empty. app_id is read as UTF-8.
  if (!local.empty()) folders.data = local / std::filesystem::u8path(std::string(app_id));
  folders.downloads = known_folder(FOLDERID_Downloads);
  return folders;
}

WebViewRuntime installed_runtime() {
  WebViewRuntime runtime;
  runtime.check = []() -> std::optional<std::string> {
    LPWSTR version = nullptr;
    // A null first argument asks for the runtime found by the default lookup.
    const HRESULT found = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
    const bool installed = SUCCEEDED(found) && version;
    CoTaskMemFree(version);
    if (installed) return std::nullopt;
    // A call that succeeds but returns no version string counts as not installed and is reported
    // with a file-not-found HRESULT.
    return describe_hresult("the Microsoft Edge WebView2 runtime is not installed",
                            FAILED(found) ? found : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  };
  runtime.create_environment = [](const std::filesystem::path& data,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    // A null browser folder and null options select the defaults; data becomes the user data
    // folder.
    return CreateCoreWebView2EnvironmentWithOptions(nullptr, data.wstring().c_str(), nullptr, completed);
  };
  return runtime;
}

BuildResult build_web_window(const AppConfig& config, CommandHandler& commands, WindowOptions options) {
  auto window = std::make_unique<WebWindow>(config, commands, std::move(options));
  // When start fails, the result carries only the error, and the window is destroyed here along
  // with its unique_ptr.
  if (auto error = window->start()) return {nullptr, std::move(*error)};
  return {std::move(window), {}};
}

}  // namespace ombrix::win
