/*
 * Table-driven checks of four pure functions: the navigation policy for the app window against a
 * given origin, the new-window policy, download-name sanitising under POSIX and Windows rules, and
 * zoom stepping. Each table feeds inputs straight to the function and streams the input on failure
 * so the failing row is named. The origin is passed as a plain string, so the same policy is
 * exercised for the app scheme and for a local http origin with a port.
 */
#include <gtest/gtest.h>

#include "lib/identity.hpp"
#include "lib/navigation.hpp"
#include "lib/zoom.hpp"

using namespace ombrix;

TEST(Navigation, WindowNeverLeavesTheOrigin) {
  struct Case {
    const char* uri;
    bool new_window, link;
    Navigation expected;
  };
  // The origin must match exactly, so "app.evil" and "apple" are refused despite sharing the
  // prefix. Web and mail addresses (scheme case-insensitive) go to the browser when either the
  // link or the new-window flag is set, and are refused with neither. The own origin in a new
  // window is refused, while blob and data URIs become downloads.
  const Case cases[] = {
      {"ombrix://app/index.html", false, false, Navigation::allow},
      {"ombrix://app/chats?x=1", false, true, Navigation::allow},
      {"ombrix://app", false, false, Navigation::allow},
      {"ombrix://app/index.html", true, true, Navigation::refuse},  // no second window
      {"ombrix://app.evil/", false, true, Navigation::refuse},
      {"ombrix://apple/", false, false, Navigation::refuse},
      {"https://example.org/a", false, true, Navigation::open_externally},
      {"HTTP://example.org/a", true, false, Navigation::open_externally},
      {"mailto:a@example.org", false, true, Navigation::open_externally},
      {"https://example.org/a", false, false, Navigation::refuse},  // script redirect
      {"file:///etc/passwd", false, true, Navigation::refuse},
      {"javascript:alert(1)", true, true, Navigation::refuse},
      {"steam://run/1", false, true, Navigation::refuse},
      {"blob:ombrix://app/1234", false, true, Navigation::download},
      {"data:text/plain,hi", false, true, Navigation::download},
      {"about:blank", false, false, Navigation::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation({c.uri, c.new_window, c.link}, "ombrix://app"), c.expected) << c.uri;
  }
  EXPECT_EQ(decide_navigation({"http://127.0.0.1:5173/x", false, false}, "http://127.0.0.1:5173"),
            Navigation::allow);
  // Port 51730 is not 5173, so this is a foreign http address and a clicked link sends it out.
  EXPECT_EQ(decide_navigation({"http://127.0.0.1:51730/", false, true}, "http://127.0.0.1:5173"),
            Navigation::open_externally);
}

TEST(Navigation, NewWindowsOpenExternallyOnlyWhenAUserAskedForThem) {
  struct Case {
    const char* uri;
    bool user_initiated;
    Navigation expected;
  };
  // Only a user-initiated new window for a web or mail address is sent out. Script-opened windows,
  // the app's own origin, blobs and other schemes are all refused.
  const Case cases[] = {
      {"https://example.org/a", true, Navigation::open_externally},
      {"mailto:a@example.org", true, Navigation::open_externally},
      {"https://example.org/a", false, Navigation::refuse},  // a timer or onload: no browser
      {"mailto:a@example.org", false, Navigation::refuse},
      {"ombrix://app/index.html", true, Navigation::refuse},  // never a second window
      {"blob:ombrix://app/1234", true, Navigation::refuse},
      {"steam://run/1", true, Navigation::refuse},
      {"file:///C:/Windows/", true, Navigation::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_new_window(c.uri, c.user_initiated, "ombrix://app"), c.expected)
        << c.uri << (c.user_initiated ? " (user)" : " (script)");
  }
}

TEST(Navigation, DownloadNamesStayInsideTheFolder) {
  // Every case must give the same result under both rule sets. Non-ASCII UTF-8 passes unchanged,
  // and directories split on both '/' and '\\'. "../../.bashrc" ends as "_.bashrc", not ".bashrc".
  // Newline and DEL become '_', whereas direction-control characters are removed outright. A name
  // that reduces to nothing becomes "download".
  const std::pair<const char*, const char*> cases[] = {
      {"\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD0\xBD\xD0\xBA\xD0\xB0.png",
       "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD0\xBD\xD0\xBA\xD0\xB0.png"},
      {"../../.bashrc", "_.bashrc"},
      {"a\\b\\c.txt", "c.txt"},
      {"/etc/passwd", "passwd"},
      {"..", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"bad\nname\x7f.txt", "bad_name_.txt"},
      // Direction controls would show "invoice\u202Etxt.exe" as "invoiceexe.txt".
      {"invoice\xE2\x80\xAEtxt.exe", "invoicetxt.exe"},
      {"\xE2\x81\xA6" "a\xE2\x80\x8F.pdf\xE2\x81\xA9", "a.pdf"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(safe_download_name(in, NameRules::posix), out) << in;
    EXPECT_EQ(safe_download_name(in, NameRules::windows), out) << in;
  }
}

TEST(Navigation, DownloadNamesAreSafeOnWindows) {
  // Under Windows rules, reserved punctuation including ':' becomes '_'. Device names get a '_'
  // prefix when they match case-insensitively before the first dot, as "aux .txt" shows, but
  // "console" and "COM10" are left alone. Trailing dots and spaces are stripped, and a name left
  // empty becomes "download".
  const std::pair<const char*, const char*> cases[] = {
      {"report.txt:secret", "report.txt_secret"},  // no alternate data stream
      {"a<b>c\"d|e?f*.txt", "a_b_c_d_e_f_.txt"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"Com1.tar.gz", "_Com1.tar.gz"},
      {"lpt9", "_lpt9"},
      {"aux .txt", "_aux .txt"},
      {"console.txt", "console.txt"},
      {"COM10", "COM10"},
      {"setup.exe. . ", "setup.exe"},
      {"...", "download"},
      {" ", "download"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_download_name(in, NameRules::windows), out) << in;
  // Elsewhere these are ordinary names.
  EXPECT_EQ(safe_download_name("report.txt:secret", NameRules::posix), "report.txt:secret");
  EXPECT_EQ(safe_download_name("CON", NameRules::posix), "CON");
}

// From a level, a step moves to the neighbouring level. From 1.17, which lies between levels, it
// moves to the nearest level above (1.25) or below (1.1). 3.0 and 0.3 are the limits, so stepping
// past them returns the same value, and reset always gives 1.0.
TEST(Zoom, StepsThroughLevelsAndStopsAtTheEnds) {
  EXPECT_DOUBLE_EQ(next_zoom(1.0, ZoomStep::in), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom(1.0, ZoomStep::out), 0.9);
  EXPECT_DOUBLE_EQ(next_zoom(1.17, ZoomStep::in), 1.25);
  EXPECT_DOUBLE_EQ(next_zoom(1.17, ZoomStep::out), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom(3.0, ZoomStep::in), 3.0);
  EXPECT_DOUBLE_EQ(next_zoom(0.3, ZoomStep::out), 0.3);
  EXPECT_DOUBLE_EQ(next_zoom(2.5, ZoomStep::reset), 1.0);
}
