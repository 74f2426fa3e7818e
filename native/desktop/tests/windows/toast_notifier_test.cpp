// Toasts: the XML handed to Windows, and a toast service that is not there (as under Wine).
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "lib/commands.hpp"
#include "windows/credential_store.hpp"
#include "windows/toast_notifier.hpp"

using namespace ombrix;

// Each case's texts sit between the fixed head and tail, so only the text elements vary. XML's
// five special characters become entities, an empty body leaves a single text element, UTF-8 input
// comes out widened, and the control byte \x01 is dropped while the tab is kept.
TEST(ToastXml, TitleAndBodyAreEscapedTextOfAGenericShortToast) {
  const std::wstring head =
      L"<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">";
  const std::wstring tail = L"</binding></visual><audio src=\"ms-winsoundevent:Notification.Default\"/></toast>";
  const struct {
    const char* title;
    const char* body;
    std::wstring texts;
  } cases[] = {
      {"Anna", "Hi", L"<text>Anna</text><text>Hi</text>"},
      {"Anna", "", L"<text>Anna</text>"},  // an empty body: the title alone
      {"<b>&\"'", "</text><text>x", L"<text>&lt;b&gt;&amp;&quot;&apos;</text><text>&lt;/text&gt;&lt;text&gt;x</text>"},
      {"\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 \xF0\x9F\x98\x80", "a\x01" "b\tc", L"<text>\u0410\u043D\u043D\u0430 \U0001F600</text><text>ab\tc</text>"},
  };
  for (const auto& c : cases) EXPECT_EQ(win::toast_xml(c.title, c.body), head + c.texts + tail) << c.title;
}

TEST(ToastNotifier, AnUnavailableServiceIsReportedAnsweredFalseAndNothingElseBreaks) {
  struct Log {
    std::mutex lock;
    std::vector<std::string> lines;
  };
  const auto log = std::make_shared<Log>();
  // The sink may be called from another thread, so the log has its own mutex. It is held by
  // shared_ptr so the lambda keeps it alive for as long as the notifier keeps the lambda.
  win::ToastNotifier notifier(L"app.taluse.desktop", [log](const std::string& line) {
    const std::lock_guard guard(log->lock);
    log->lines.push_back(line);
  });
  // check_service describes the problem when no toast service answers, and gives nothing when one
  // does. The rest of the test only applies in the first case.
  const auto problem = notifier.check_service();
  if (!problem) GTEST_SKIP() << "this system has a toast service: see the manual checklist";

  EXPECT_NE(problem->find("toast notifications are unavailable"), std::string::npos) << *problem;
  EXPECT_NE(problem->find("HRESULT 0x"), std::string::npos) << *problem;

  // This is the store from windows/credential_store.hpp, not a fake. The token commands after
  // notify show that a failed toast leaves other commands working, and the last one deletes the
  // test key again.
  win::CredentialManagerStore store;
  CommandHandler handler(store, notifier);
  std::vector<CommandResult> results;
  const auto keep = [&](CommandResult r) { results.push_back(std::move(r)); };
  handler.run("notify", {{"title", "Title"}, {"body", "Body"}}, keep);
  handler.run("secure_set_token", {{"key", "ombrix-test-after-toast"}, {"value", "v"}}, keep);
  handler.run("secure_get_token", {{"key", "ombrix-test-after-toast"}}, keep);
  handler.run("secure_delete_token", {{"key", "ombrix-test-after-toast"}}, keep);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[0].value, false);  // not handed over: the page falls back
  EXPECT_TRUE(results[1].ok);
  EXPECT_EQ(results[2].value, "v");
  EXPECT_TRUE(results[3].ok);

  const std::lock_guard guard(log->lock);
  ASSERT_EQ(log->lines.size(), 1u);  // reported at once, on the calling thread
  EXPECT_EQ(log->lines[0], *problem);
}

// toast_sender picks the app id toasts are sent under. A released build uses the given id and
// marks it as its own. A development build borrows a fixed id the system already knows, and owns
// nothing.
TEST(ToastSender, ADevelopmentBuildUsesTheSystemsDefaultSender) {
  const auto released = win::toast_sender(false, L"app.taluse.desktop");
  EXPECT_EQ(released.app_id, L"app.taluse.desktop");
  EXPECT_TRUE(released.own);  // set on the process and registered for the user
  const auto development = win::toast_sender(true, L"app.taluse.desktop");
  EXPECT_EQ(development.app_id, L"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_FALSE(development.own);  // nothing registered from a build folder
}
