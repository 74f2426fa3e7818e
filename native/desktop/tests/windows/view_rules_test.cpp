// The web view's decisions as plain functions: the private host's answers, permissions,
// download paths and what a failed process calls for.
#include <gtest/gtest.h>

#include <fstream>

#include "lib/bundle.hpp"
#include "lib/identity.hpp"
#include "windows/view_rules.hpp"

using namespace ombrix;
using namespace ombrix::win;

namespace {

constexpr std::string_view kOrigin = "http://ombrix.localhost";

// A bundle whose page does not decompress: not even the page can be served.
const Bundle& broken_bundle() {
  // Function-local statics, since the Bundle is handed out by reference and must outlive the call.
  // The other two Bundle fields are left empty.
  static const std::uint8_t garbage[] = {0xff, 0x00, 0x13};
  static const Asset assets[] = {{"/index.html", garbage}};
  static const Bundle bundle{assets, {}, {}};
  return bundle;
}

}  // namespace

// The status column means: 200 when the path is served, 404 when the request reaches the private
// host in a form other than the origin's spelling, and 0 when another host is addressed.
TEST(PrivateHost, EveryRequestForTheHostIsAnsweredAndNoOtherIs) {
  const struct {
    const char* uri;
    int status;  // 0: not for the private host, left to the network
  } cases[] = {
      {"http://ombrix.localhost/index.html", 200},
      {"http://ombrix.localhost/", 200},
      {"http://ombrix.localhost/chats?x=1", 200},   // an address naming no file gets the page
      {"http://ombrix.localhost/assets/main.js", 200},
      {"http://OMBRIX.localhost/", 404},            // same host, but not spelled as the origin
      {"http://ombrix.localhost./", 404},           // the trailing dot names the same host
      {"http://ombrix.localhost:8080/", 404},       // another port: whatever listens there
      {"https://ombrix.localhost/index.html", 404},
      {"ws://ombrix.localhost/socket", 404},
      {"http://user:pw@ombrix.localhost/", 404},
      {"http://ombrix.localhost:pw@example.org/", 0},  // the host is example.org
      {"http://ombrix.localhost.example.org/", 0},
      {"http://a.ombrix.localhost/", 0},
      {"https://example.org/?next=http://ombrix.localhost/", 0},
      {"http://127.0.0.1/", 0},
  };
  for (const auto& c : cases) {
    // answer_resource gives nothing when another host is meant. Otherwise every answer carries
    // no-store and the reason phrase for its status, and a non-200 answer has an empty body.
    const auto answer = answer_resource(embedded_bundle(), c.uri, kOrigin);
    if (c.status == 0) {
      EXPECT_FALSE(answer) << c.uri;
      continue;
    }
    ASSERT_TRUE(answer) << c.uri;
    EXPECT_EQ(answer->status, c.status) << c.uri;
    EXPECT_EQ(answer->reason, reason_phrase(c.status)) << c.uri;
    EXPECT_NE(answer->headers.find("Cache-Control: no-store"), std::string::npos) << c.uri;
    if (c.status != 200) {
      EXPECT_TRUE(answer->body.empty()) << c.uri;
    }
  }
}

TEST(PrivateHost, AnswersCarryTheBundlesHeadersAndReasonPhrases) {
  const auto page = answer_resource(embedded_bundle(), "http://ombrix.localhost/", kOrigin);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->reason, L"OK");
  // The page's headers must begin with its content type, directly followed by a
  // Content-Security-Policy starting with default-src 'self'.
  EXPECT_EQ(page->headers.rfind("Content-Type: text/html\r\nContent-Security-Policy: default-src 'self'", 0), 0u)
      << page->headers;
  EXPECT_FALSE(page->body.empty());

  const auto script = answer_resource(embedded_bundle(), "http://ombrix.localhost/assets/main.js", kOrigin);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->headers, "Content-Type: text/javascript\r\nCache-Control: no-store");

  // Not even the page: 500 with its own reason phrase (not "Not Found").
  const auto broken = answer_resource(broken_bundle(), "http://ombrix.localhost/", kOrigin);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 500);
  EXPECT_EQ(broken->reason, L"Internal Server Error");
  // This is the fixed answer for a request whose URI cannot be read; the view events test expects
  // the same 500 status.
  EXPECT_EQ(unreadable_request_answer().status, 500);
  EXPECT_EQ(reason_phrase(404), L"Not Found");
}

TEST(PrivateHost, TheFilterCoversEveryFormOfTheHost) {
  // One wildcard filter is built from the origin's host. A string that is not an origin gives no
  // filters at all.
  const auto filters = private_host_filters(kOrigin);
  ASSERT_EQ(filters, std::vector<std::wstring>{L"*ombrix.localhost*"});
  EXPECT_TRUE(private_host_filters("not an origin").empty());
}

TEST(Permissions, OnlyTheMicrophoneForTheOwnPage) {
  const struct {
    COREWEBVIEW2_PERMISSION_KIND kind;
    const char* uri;
    bool granted;
  } cases[] = {
      {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "http://ombrix.localhost/index.html", true},
      {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "https://example.org/", false},
      {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "http://ombrix.localhost:81/", false},
      {COREWEBVIEW2_PERMISSION_KIND_CAMERA, "http://ombrix.localhost/index.html", false},
      {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, "http://ombrix.localhost/index.html", false},
      {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, "http://ombrix.localhost/index.html", false},
      {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, "http://ombrix.localhost/index.html", false},
  };
  for (const auto& c : cases) {
    // Only the microphone is granted, and only when the requesting URI has exactly the origin's
    // scheme, host and port. Another port or host is refused, and so is every other kind.
    EXPECT_EQ(grants_permission(c.kind, c.uri, kOrigin), c.granted) << c.kind << " " << c.uri;
  }
}

TEST(Downloads, SavedUnderASafeNameThatTakesNoExistingFile) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path folder = std::filesystem::path(temp) / L"ombrix-downloads-test";
  // Clearing the folder first stops files left by an earlier run from shifting the numbered names
  // below.
  std::filesystem::remove_all(folder);
  const struct {
    const wchar_t* suggested;
    const wchar_t* saved;
  } cases[] = {
      {L"C:\\Users\\a\\Downloads\\report.pdf", L"report.pdf"},
      {L"C:\\Users\\a\\Downloads\\CON", L"_CON"},
      {L"C:\\Users\\a\\Downloads\\a:b.txt", L"a_b.txt"},
      {L"C:\\Users\\a\\Downloads\\..", L"download"},
      {L"", L"download"},
      {L"\u0444\u043e\u0442\u043e.png", L"\u0444\u043e\u0442\u043e.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_target(folder, c.suggested), folder / c.saved) << c.saved;
  }
  // Taken names get a number; the folder is made when missing.
  std::ofstream(folder / L"report.pdf").put('x');
  std::ofstream(folder / L"report (1).pdf").put('x');
  EXPECT_EQ(download_target(folder, L"D:\\x\\report.pdf"), folder / L"report (2).pdf");
  EXPECT_TRUE(download_target({}, L"report.pdf").empty());  // no downloads folder: cancelled
  std::filesystem::remove_all(folder);
}

TEST(ProcessFailures, OnlyARealEndOfThePageOrTheBrowserCounts) {
  using Action = FailureResponse::Action;
  using Clock = WebProcessWatch::Clock;
  // An epoch time_point is used as the start, so the steps are plain second offsets and the test
  // never reads a real clock.
  const Clock::time_point start{};
  const struct {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    int after_seconds;
    Action expected;
  } sequence[] = {
      // A busy page is reported again and again; it is neither reloaded nor a reason to quit.
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 0, Action::ignore},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 5, Action::ignore},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 10, Action::ignore},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, 11, Action::ignore},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, 12, Action::ignore},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, 13, Action::ignore},
      // The page's renderer ends: reload; again within 30 s: give up.
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 14, Action::reload},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 20, Action::ignore},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 60, Action::reload},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 70, Action::exit},
  };
  WebProcessWatch watch;
  for (const auto& step : sequence) {
    const auto response = respond_to_failure(step.kind, watch, start + std::chrono::seconds(step.after_seconds));
    EXPECT_EQ(response.action, step.expected) << "kind " << step.kind << " at " << step.after_seconds << " s";
    EXPECT_FALSE(response.message.empty());
  }
  WebProcessWatch fresh;
  // A fresh watch that has seen no failure still exits when the browser process ends, so this case
  // does not depend on any earlier history.
  const auto browser = respond_to_failure(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, fresh, start);
  EXPECT_EQ(browser.action, Action::exit);
  EXPECT_EQ(browser.message, "error while running Ombrix: the WebView2 browser process ended");
}
