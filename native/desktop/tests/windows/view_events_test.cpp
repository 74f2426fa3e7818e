// The web view's event plumbing against fake WebView2 objects: what each handler hands back to
// WebView2, what it leaves for later (posted to the window, or to a background thread), and that
// every subscription is given back.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "fakes.hpp"
#include "lib/bridge.hpp"
#include "lib/identity.hpp"
#include "webview2_fakes.hpp"
#include "windows/view_events.hpp"
#include "windows/wide.hpp"

using namespace ombrix;
using namespace ombrix::win;
using wv2::make;

namespace {

// The handlers with their window and background thread as queues the test runs by hand.
struct Harness {
  // The default version is 22. The filter test passes 21 to stand for a runtime without the newer
  // filter call. attach subscribes the handlers to the fake view, which records each subscription
  // and script.
  explicit Harness(int view_version = 22) {
    view->version = view_version;
    events.attach(ComPtr<ICoreWebView2Environment>::share(environment.get()),
                  ComPtr<ICoreWebView2>::share(view.get()));
  }

  // Every service the handlers use leads back into the harness. Jobs go into queues instead of
  // running, and links, closes and log lines are recorded for the tests to inspect.
  ViewServices services() {
    ViewServices s;
    s.post_to_window = [this](std::function<void()> job) { window_jobs.push_back(std::move(job)); };
    // Returning false tells the handler that there is no background thread, so it must answer
    // inline. The NoRequest test switches this off to reach that path.
    s.run_in_background = [this](std::function<void()> job) {
      if (!background_available) return false;
      background_jobs.push_back(std::move(job));
      return true;
    };
    s.open_externally = [this](const std::string& uri) { opened.push_back(uri); };
    s.close = [this](int status) { closed.push_back(status); };
    s.log = [this](const std::string& line) { logged.push_back(line); };
    return s;
  }

  // Runs only the oldest job of one queue and returns false when the queue is empty. This lets
  // tests run jobs in a chosen order, and lets run_all tell when it is done.
  static bool run_one(std::deque<std::function<void()>>& jobs) {
    if (jobs.empty()) return false;
    auto job = std::move(jobs.front());
    jobs.pop_front();
    job();
    return true;
  }
  void run_all() {
    // Background jobs are tried first because each one posts a window job. The loop stops only
    // when both queues are empty, so jobs that queue further jobs are drained too.
    while (run_one(background_jobs) || run_one(window_jobs)) {
    }
  }

  // Looks up the handler that ViewEvents registered with the fake view for this event and invokes
  // it the way WebView2 would. Every handler is expected to return S_OK.
  template <typename Handler, typename Args>
  void fire(const std::string& event, REFIID iid, Args* args) {
    const auto handler = view->handler<Handler>(event, iid);
    ASSERT_TRUE(handler) << "nothing subscribed to " << event;
    EXPECT_EQ(handler->Invoke(view.get(), args), S_OK);
  }
  // Fires WebResourceRequested for one URI and hands back the fake arguments. The test can then
  // inspect their deferral and any responses set on them.
  ComPtr<wv2::ResourceArgs> request(const std::wstring& uri) {
    auto args = make<wv2::ResourceArgs>(uri);
    fire<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested",
                                                        IID_ICoreWebView2WebResourceRequestedEventHandler, args.get());
    return args;
  }

  ombrix::fakes::MemoryStore store;
  ombrix::fakes::RecordingNotifier notifier;
  CommandHandler commands{store, notifier};
  ComPtr<wv2::View> view = make<wv2::View>();
  ComPtr<wv2::Environment> environment = make<wv2::Environment>();
  std::deque<std::function<void()>> window_jobs, background_jobs;
  bool background_available = true;
  std::vector<std::string> opened, logged;
  std::vector<int> closed;
  // Members are initialized in declaration order, so events comes last. By then the store,
  // commands, queues and record vectors that services() captures through this already exist. The
  // constructor body then attaches the handlers to the view.
  ViewEvents events{make_config(embedded_bundle()), commands, {}, services()};
};

}  // namespace

TEST(ViewEvents, RequestsAreAnsweredOffTheWindowThreadUnderADeferral) {
  Harness h;
  const auto page = h.request(L"http://ombrix.localhost/index.html");
  const auto script = h.request(L"http://ombrix.localhost/assets/main.js");
  // Nothing decoded inside the event: each waits under its deferral for a background job.
  ASSERT_EQ(h.background_jobs.size(), 2u);
  EXPECT_TRUE(page->responses.empty());
  ASSERT_TRUE(page->deferral);
  EXPECT_EQ(page->deferral->completed, 0);

  // The second finishes first; each answer is handed over on the window's thread.
  ASSERT_TRUE(Harness::run_one(h.background_jobs));
  Harness::run_one(h.background_jobs);
  EXPECT_TRUE(page->responses.empty());
  ASSERT_EQ(h.window_jobs.size(), 2u);
  // Swapping the two posted window jobs hands over the script's answer before the page's. This
  // shows that each answer sets the response and completes only its own deferral.
  std::swap(h.window_jobs.front(), h.window_jobs.back());
  Harness::run_one(h.window_jobs);
  ASSERT_EQ(script->responses.size(), 1u);
  EXPECT_EQ(script->deferral->completed, 1);
  EXPECT_TRUE(page->responses.empty());
  Harness::run_one(h.window_jobs);

  ASSERT_EQ(page->responses.size(), 1u);
  EXPECT_EQ(page->deferral->completed, 1);
  const wv2::Response& answer = *page->responses[0].get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.reason, L"OK");
  EXPECT_NE(answer.headers.find(L"Content-Security-Policy: "), std::wstring::npos);
  EXPECT_NE(answer.body.find("<html"), std::string::npos);
  // A script gets only its content type and no-store, with no Content-Security-Policy, unlike the
  // page above.
  EXPECT_EQ(script->responses[0]->headers, L"Content-Type: text/javascript\r\nCache-Control: no-store");
}

TEST(ViewEvents, NoRequestForThePrivateHostIsLeftToTheNetwork) {
  Harness h;
  const struct {
    const wchar_t* uri;
    int status;  // 0: not for the private host, left alone (no answer, no deferral)
  } cases[] = {
      {L"http://ombrix.localhost:8080/", 404},
      {L"https://ombrix.localhost/index.html", 404},
      {L"http://ombrix.localhost./index.html", 404},
      {L"https://example.org/ombrix.localhost/", 0},
  };
  for (const auto& c : cases) {
    const auto args = h.request(c.uri);
    h.run_all();
    if (c.status == 0) {
      EXPECT_TRUE(args->responses.empty()) << narrow(c.uri);
      EXPECT_FALSE(args->deferral) << narrow(c.uri);
      continue;
    }
    ASSERT_EQ(args->responses.size(), 1u) << narrow(c.uri);
    EXPECT_EQ(args->responses[0]->status, c.status) << narrow(c.uri);
    EXPECT_EQ(args->responses[0]->reason, L"Not Found") << narrow(c.uri);
    EXPECT_EQ(args->deferral->completed, 1) << narrow(c.uri);
  }

  // A request that cannot be read is answered too: it may be for the private host.
  auto unreadable = make<wv2::ResourceArgs>(L"");
  unreadable->unreadable = true;
  h.fire<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested",
                                                        IID_ICoreWebView2WebResourceRequestedEventHandler,
                                                        unreadable.get());
  ASSERT_EQ(unreadable->responses.size(), 1u);
  EXPECT_EQ(unreadable->responses[0]->status, 500);
  EXPECT_EQ(unreadable->responses[0]->reason, L"Internal Server Error");

  // Without a deferral or a background thread the answer is made at once.
  h.background_available = false;
  const auto inline_answer = h.request(L"http://ombrix.localhost/");
  ASSERT_EQ(inline_answer->responses.size(), 1u);
  EXPECT_EQ(inline_answer->responses[0]->status, 200);
  EXPECT_EQ(inline_answer->deferral->completed, 1);
  h.background_available = true;
  auto no_deferral = make<wv2::ResourceArgs>(L"http://ombrix.localhost/");
  // This fake refuses to give a deferral, so the answer has to be set inside the event itself.
  no_deferral->deferrable = false;
  h.fire<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested",
                                                        IID_ICoreWebView2WebResourceRequestedEventHandler,
                                                        no_deferral.get());
  EXPECT_EQ(no_deferral->responses.size(), 1u);
}

TEST(ViewEvents, TheFilterIncludesWorkersWhereTheSdkCanSayIt) {
  Harness with_kinds;
  // Version 22 gets a single filter through the call that takes source kinds, with all kinds, so
  // worker requests are caught too. No document-only filter is added.
  ASSERT_EQ(with_kinds.view->filters_with_kinds.size(), 1u);
  EXPECT_EQ(with_kinds.view->filters_with_kinds[0].first, L"*ombrix.localhost*");
  EXPECT_EQ(with_kinds.view->filters_with_kinds[0].second, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  EXPECT_TRUE(with_kinds.view->document_filters.empty());

  Harness older(21);  // a runtime without the call: the document-only filter
  EXPECT_TRUE(older.view->filters_with_kinds.empty());
  EXPECT_EQ(older.view->document_filters, std::vector<std::wstring>{L"*ombrix.localhost*"});
}

// detach runs before the queued background job. When the job runs it finds the view gone and
// answers nothing, and its reference to the arguments is released with it, leaving only the
// test's.
TEST(ViewEvents, AnswersForAViewThatWentAwayAreDropped) {
  Harness h;
  const auto args = h.request(L"http://ombrix.localhost/");
  h.events.detach();
  h.run_all();
  EXPECT_TRUE(args->responses.empty());
  EXPECT_EQ(args->refs, 1u);  // nothing holds the event's arguments any more
}

TEST(ViewEvents, LinksOpenFromTheWindowNotInsideTheEvent) {
  Harness h;
  const struct {
    const wchar_t* uri;
    bool user;
    BOOL cancel;
    const char* opened;  // nullptr: nothing opened
  } navigations[] = {
      {L"http://ombrix.localhost/chats", false, FALSE, nullptr},
      {L"https://example.org/a", true, TRUE, "https://example.org/a"},
      {L"mailto:a@example.org", true, TRUE, "mailto:a@example.org"},
      {L"https://example.org/redirect", false, TRUE, nullptr},
      {L"ms-settings:privacy", true, TRUE, nullptr},  // no other scheme handler
      {L"file:///C:/Windows/win.ini", true, TRUE, nullptr},
  };
  for (const auto& n : navigations) {
    const auto args = make<wv2::NavigationArgs>(n.uri, n.user);
    h.fire<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting",
                                                        IID_ICoreWebView2NavigationStartingEventHandler, args.get());
    EXPECT_EQ(args->cancel, n.cancel) << narrow(n.uri);
    // This is checked before run_all. Opening must come from a posted window job, never from
    // inside the event.
    EXPECT_TRUE(h.opened.empty()) << narrow(n.uri) << ": opened inside the event";
    h.run_all();
    EXPECT_EQ(h.opened, n.opened ? std::vector<std::string>{n.opened} : std::vector<std::string>{}) << narrow(n.uri);
    h.opened.clear();
  }
}

TEST(ViewEvents, NewWindowsOpenExternallyOnlyForAUsersGesture) {
  Harness h;
  const struct {
    const wchar_t* uri;
    bool user;
    bool opened;
  } requests[] = {
      {L"https://example.org/a", true, true},
      {L"https://example.org/a", false, false},  // window.open from a timer or onload
      {L"http://ombrix.localhost/index.html", true, false},
      {L"steam://run/1", true, false},
  };
  for (const auto& r : requests) {
    const auto args = make<wv2::NewWindowArgs>(r.uri, r.user);
    h.fire<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested",
                                                        IID_ICoreWebView2NewWindowRequestedEventHandler, args.get());
    EXPECT_EQ(args->handled, TRUE) << narrow(r.uri);  // never a second window
    EXPECT_TRUE(h.opened.empty()) << narrow(r.uri) << ": opened inside the event";
    h.run_all();
    EXPECT_EQ(h.opened.size(), r.opened ? 1u : 0u) << narrow(r.uri) << (r.user ? " (user)" : " (script)");
    h.opened.clear();
  }
}

TEST(ViewEvents, PermissionsAndDownloads) {
  Harness h;
  const auto microphone =
      make<wv2::PermissionArgs>(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, L"http://ombrix.localhost/index.html");
  const auto camera = make<wv2::PermissionArgs>(COREWEBVIEW2_PERMISSION_KIND_CAMERA, L"http://ombrix.localhost/");
  for (const auto& args : {microphone, camera}) {
    h.fire<ICoreWebView2PermissionRequestedEventHandler>("PermissionRequested",
                                                         IID_ICoreWebView2PermissionRequestedEventHandler, args.get());
  }
  // Microphone access for the own page is allowed, and a camera request from the same page is
  // denied.
  EXPECT_EQ(microphone->state, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(camera->state, COREWEBVIEW2_PERMISSION_STATE_DENY);

  // This harness has no downloads folder: the download is cancelled rather than saved anywhere.
  const auto download = make<wv2::DownloadArgs>(L"C:\\Users\\a\\Downloads\\x.pdf");
  h.fire<ICoreWebView2DownloadStartingEventHandler>("DownloadStarting", IID_ICoreWebView2DownloadStartingEventHandler,
                                                    download.get());
  EXPECT_EQ(download->cancel, TRUE);
}

TEST(ViewEvents, ABusyPageIsLeftToRecoverAndOnlyRealEndsCount) {
  Harness h;
  const auto fail = [&](COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    const auto args = make<wv2::ProcessFailedArgs>(kind);
    h.fire<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", IID_ICoreWebView2ProcessFailedEventHandler,
                                                   args.get());
    h.run_all();
  };
  // A page reported unresponsive five times is logged each time but never reloaded or closed.
  for (int i = 0; i < 5; ++i) fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  EXPECT_EQ(h.view->reloads, 0);
  EXPECT_TRUE(h.closed.empty());
  EXPECT_EQ(h.logged.size(), 5u);  // each report is logged

  // The first renderer exit reloads the view. A second one right after it closes with
  // kFailureStatus and logs a line with the error prefix.
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(h.view->reloads, 1);
  EXPECT_TRUE(h.closed.empty());
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);  // again at once: give up
  EXPECT_EQ(h.view->reloads, 1);
  EXPECT_EQ(h.closed, std::vector<int>{kFailureStatus});
  EXPECT_EQ(h.logged.back().rfind("error while running Ombrix: ", 0), 0u) << h.logged.back();
}

// Messages from other origins get no reply at all, even from a host that only begins with the
// private host's name. Id 1's set answers with the JSON text null, and id 4 reads back the value
// id 1 stored.
TEST(ViewEvents, TheBridgeAnswersOnlyTheOwnOrigin) {
  Harness h;
  const auto message = [&](const wchar_t* source, const wchar_t* text) {
    const auto args = make<wv2::MessageArgs>(source, text);
    h.fire<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived",
                                                        IID_ICoreWebView2WebMessageReceivedEventHandler, args.get());
  };
  message(L"http://ombrix.localhost/index.html", LR"({"id":1,"command":"secure_set_token","args":{"key":"k","value":"v"}})");
  message(L"https://example.org/", LR"({"id":2,"command":"secure_get_token","args":{"key":"k"}})");
  message(L"http://ombrix.localhost.example.org/", LR"({"id":3,"command":"secure_get_token","args":{"key":"k"}})");
  message(L"http://ombrix.localhost/index.html", LR"({"id":4,"command":"secure_get_token","args":{"key":"k"}})");
  EXPECT_EQ(h.view->posted, (std::vector<std::wstring>{LR"({"id":1,"ok":true,"value":"null"})",
                                                       LR"({"id":4,"ok":true,"value":"\"v\""})"}));
}

TEST(ViewEvents, EverySubscriptionIsGivenBack) {
  Harness h;
  // Seven events are subscribed and two scripts added on attach. The first script must equal
  // page_script widened.
  EXPECT_EQ(h.view->added.size(), 7u);
  EXPECT_EQ(h.view->scripts.size(), 2u);  // the page script and the relay
  EXPECT_EQ(h.view->scripts[0], *widen(page_script()));
  h.events.detach();
  auto removed = h.view->removed;
  std::sort(removed.begin(), removed.end());
  // Sorting only the removed list means tokens must come back as the same set, in any order. After
  // detach the fake holds no handlers.
  EXPECT_EQ(removed, h.view->added);
  EXPECT_TRUE(h.view->handlers.empty());
  h.events.detach();  // twice is harmless
  // A second detach removes nothing more: removed still has exactly as many entries as added.
  EXPECT_EQ(h.view->removed.size(), h.view->added.size());
}
