// The window around the web view, against fake WebView2 objects under Wine: start-up (also when
// the window is closed before the web view is ready), moves and DPI changes, the end of the
// program, and the real window's jobs (background answers, posted links).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "fakes.hpp"
#include "lib/identity.hpp"
#include "webview2_fakes.hpp"
#include "windows/web_window.hpp"
#include "windows/wide.hpp"

using namespace ombrix;
using namespace ombrix::win;
using wv2::make;

// Declared here so the test can read the runtime's stack cookie, which is defined by the MSVC
// runtime.
extern "C" std::uintptr_t __security_cookie;

namespace {

struct WindowTest : ::testing::Test {
  // Every controller the fake environment hands out is this one, so tests can read its bounds,
  // reference count and closes.
  WindowTest() { environment->controller = controller; }

  WindowOptions options() {
    WindowOptions o;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    o.folders.data = std::filesystem::path(temp) / L"ombrix-window-test";
    // An empty result means the runtime check passes. create_environment completes at once with
    // the fake environment, so start-up goes on inside build.
    o.runtime.check = [] { return std::optional<std::string>(); };
    o.runtime.create_environment = [this](const std::filesystem::path&,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
      return completed->Invoke(S_OK, environment.get());
    };
    o.open_externally = [this](const std::string& uri) { opened.push_back(uri); };
    o.log = [this](const std::string& line) { logged.push_back(line); };
    return o;
  }

  BuildResult build() { return build_web_window(make_config(embedded_bundle()), commands, options()); }

  // Runs the window's messages until `done` holds (or 10 s have passed).
  template <typename Done>
  static bool pump_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(5);
    }
    return true;
  }

  ombrix::fakes::MemoryStore store;
  ombrix::fakes::RecordingNotifier notifier;
  CommandHandler commands{store, notifier};
  ComPtr<wv2::View> view = make<wv2::View>();
  ComPtr<wv2::Controller> controller = make<wv2::Controller>(view);
  ComPtr<wv2::Environment> environment = make<wv2::Environment>();
  std::vector<std::string> opened, logged;
};

}  // namespace

TEST_F(WindowTest, ClosingTheWindowDuringStartUpEndsTheProgramNormally) {
  // The fake environment holds back the controller until the window is gone, so build has to cope
  // with the window being closed before the web view exists. run then still returns 0.
  environment->controllers = wv2::Environment::Controllers::after_window_closed;
  BuildResult built = build();
  ASSERT_TRUE(built.app) << built.error;
  EXPECT_FALSE(IsWindow(environment->parent_window));
  EXPECT_EQ(built.app->run(), 0);

  // The controller arrives after the wait has ended: the handler still has somewhere to put it,
  // and lets it go once it is released.
  const ULONG before = controller->refs;
  ASSERT_TRUE(environment->kept);
  EXPECT_EQ(environment->kept->Invoke(S_OK, controller.get()), S_OK);
  environment->kept = {};
  EXPECT_EQ(controller->refs, before);
  built.app.reset();
  EXPECT_TRUE(view->added.empty());  // no web view was set up
}

TEST_F(WindowTest, StartsTheViewAndGivesEverythingBackWhenClosed) {
  BuildResult built = build();
  ASSERT_TRUE(built.app) << built.error;
  const HWND window = environment->parent_window;
  ASSERT_TRUE(IsWindow(window));
  // Start-up navigates once to the page and subscribes seven events. The controller's bounds
  // follow the client area.
  EXPECT_EQ(view->navigated, std::vector<std::wstring>{L"http://ombrix.localhost/index.html"});
  EXPECT_EQ(view->added.size(), 7u);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(controller->bounds.right, client.right);

  // WM_CLOSE is posted before run, so run's message loop is what handles it. It must close the
  // controller once and give back every subscription.
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(built.app->run(), 0);
  EXPECT_EQ(controller->closed, 1);
  auto removed = view->removed;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, view->added);
}

TEST_F(WindowTest, MovesAndScaleChangesReachTheView) {
  BuildResult built = build();
  ASSERT_TRUE(built.app) << built.error;
  const HWND window = environment->parent_window;

  const int before = controller->position_changes;
  SetWindowPos(window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GT(controller->position_changes, before);

  // Moved to a monitor at 150 %: the suggested rectangle is taken, the view told, the icons
  // loaded again at that scale's sizes.
  const int moved = controller->position_changes;
  RECT suggested{100, 80, 100 + 1900, 80 + 1300};
  // 144 DPI is 150 % of 96. wParam carries the new DPI for both axes, and lParam points at the
  // rectangle the window should take.
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_GT(controller->position_changes, moved);
  RECT now;
  GetWindowRect(window, &now);
  EXPECT_EQ(now.left, 100);  // the size is also bounded by the (virtual) screen
  EXPECT_EQ(now.top, 80);
  // GetIconInfo hands back bitmaps the caller must delete. The colour bitmap is measured when
  // there is one, and the mask otherwise; a missing icon gives width 0.
  const auto icon_width = [&](WPARAM which) {
    const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0));
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return static_cast<int>(bitmap.bmWidth);
  };
  EXPECT_EQ(icon_width(ICON_BIG), GetSystemMetricsForDpi(SM_CXICON, 144));
  EXPECT_EQ(icon_width(ICON_SMALL), GetSystemMetricsForDpi(SM_CXSMICON, 144));

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(built.app->run(), 0);
}

TEST_F(WindowTest, TheWindowRunsBackgroundAnswersAndLinksOnItsOwnThread) {
  BuildResult built = build();
  ASSERT_TRUE(built.app) << built.error;

  const auto request = make<wv2::ResourceArgs>(L"http://ombrix.localhost/assets/main.js");
  // The events are fired straight on the fake view. The resource answer goes through the real
  // background thread and back to the window, and the link is opened only when the window's
  // messages are pumped.
  view->handler<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested",
                                                               IID_ICoreWebView2WebResourceRequestedEventHandler)
      ->Invoke(view.get(), request.get());
  const auto link = make<wv2::NavigationArgs>(L"https://example.org/", true);
  view->handler<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting",
                                                             IID_ICoreWebView2NavigationStartingEventHandler)
      ->Invoke(view.get(), link.get());
  EXPECT_TRUE(opened.empty());
  ASSERT_TRUE(pump_until([&] { return request->deferral && request->deferral->completed == 1 && !opened.empty(); }));
  ASSERT_EQ(request->responses.size(), 1u);
  EXPECT_EQ(request->responses[0]->status, 200);
  EXPECT_FALSE(request->responses[0]->body.empty());
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/"});

  PostMessageW(environment->parent_window, WM_CLOSE, 0, 0);
  EXPECT_EQ(built.app->run(), 0);
}

TEST_F(WindowTest, TheBrowserProcessEndingEndsTheProgramWithStatus101) {
  BuildResult built = build();
  ASSERT_TRUE(built.app) << built.error;
  const auto failed = make<wv2::ProcessFailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  // The handler only asks for the end. The window is still there after the event, and run returns
  // kFailureStatus once the message loop reaches the close.
  view->handler<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", IID_ICoreWebView2ProcessFailedEventHandler)
      ->Invoke(view.get(), failed.get());
  EXPECT_TRUE(IsWindow(environment->parent_window));  // not closed from inside the event
  EXPECT_EQ(built.app->run(), kFailureStatus);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "error while running Ombrix: the WebView2 browser process ended");
}

TEST_F(WindowTest, AMissingRuntimeIsAStartUpError) {
  WindowOptions o = options();
  // A failed runtime check stops build before any window exists, and its text is passed on as the
  // error unchanged.
  o.runtime.check = [] { return std::optional<std::string>("no runtime here"); };
  const BuildResult built = build_web_window(make_config(embedded_bundle()), commands, std::move(o));
  EXPECT_FALSE(built.app);
  EXPECT_EQ(built.error, "no runtime here");
}

// The WebView2 loader's stack protection gets a secret of this process, not a constant.
TEST(MsvcRuntime, StackCookieIsRandomPerProcess) {
  EXPECT_NE(__security_cookie, 0x2B992DDFA232ull);
  EXPECT_NE(__security_cookie, 0u);
  // The 64-bit runtime keeps the cookie's top 16 bits clear, so a freshly drawn cookie must still
  // have them zero.
  EXPECT_EQ(__security_cookie >> 48, 0u);
}
