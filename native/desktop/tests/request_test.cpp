/*
 * Checks how answer_request maps a request path to a served asset, content type and security
 * policy, over an in-memory bundle of Brotli-compressed files plus one raw entry that does not
 * decode. The fixture's Bundle is only a view of its TestBundle, so a test that adds files calls
 * view() again before asking. Also covered are stored-session marking of pages, build_policy on
 * its own, the error answer when no index page decodes, and the embedded bundle's script hashes
 * checked against an independent SHA-256.
 */
#include <gtest/gtest.h>

#include "lib/csp.hpp"
#include "lib/request.hpp"
#include "sha256.hpp"
#include "test_bundle.hpp"

using namespace ombrix;

namespace {

// Opens with the 8-byte PNG signature, so content typing sees an image; /image.bin uses it to show
// that the signature beats the extension.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-image";

struct RequestTest : ::testing::Test {
  RequestTest() {
    files.add("/index.html", "<!doctype html><title>app</title>")
        .add("/assets/app.js", "export const x = 1;")
        .add("/assets/style.css", "body{}")
        .add("/icons/icon-192.png", kPng)
        .add("/icon.svg", "<svg/>")
        .add("/docs/index.html", "<p>docs</p>")
        .add("/about.html", "<p>about</p>")
        .add("/manifest.json", "{}")
        .add("/favicon.ico", "ico")
        .add("/notes.txt", "t")
        .add("/LICENSE", "l")
        .add("/app.webmanifest", "{}")
        .add("/image.bin", kPng)  // signature wins over the extension
        .add("/\xD0\xBF.txt", "cyrillic name")
        .add_raw("/broken.js", {0x1b, 0xff, 0x00, 0x42})  // not a Brotli stream
        .hash("'sha256-AAA'")
        .hash("'sha256-BBB'");
    bundle = files.view();
  }
  fakes::TestBundle files;
  // Views into files, so it is valid only while files lives and must be taken again after more
  // files are added.
  Bundle bundle;
};

}  // namespace

TEST_F(RequestTest, MapsPathsToAssetsAndContentTypes) {
  struct Case {
    const char* path;
    const char* served;
    const char* type;
  };
  // Every case answers 200, because unknown paths fall back to /index.html rather than an error.
  // Escapes are decoded before lookup (%2e gives '.'), a trailing slash is dropped, and a path
  // without an extension resolves by adding '.html' or '/index.html', so /about and /docs are
  // found. /icons and /assets/ have neither file, so they fall back.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/style.css", "/assets/style.css", "text/css"},
      {"/icons/icon-192.png", "/icons/icon-192.png", "image/png"},
      {"/icon.svg", "/icon.svg", "image/svg+xml"},
      {"/icon%2esvg", "/icon.svg", "image/svg+xml"},
      {"/icon%2Esvg/", "/icon.svg", "image/svg+xml"},
      {"/manifest.json", "/manifest.json", "application/json"},
      {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
      {"/notes.txt", "/notes.txt", "text/plain"},
      {"/LICENSE", "/LICENSE", "application/octet-stream"},
      {"/app.webmanifest", "/app.webmanifest", "text/html"},
      {"/image.bin", "/image.bin", "image/png"},
      {"/%D0%BF.txt", "/\xD0\xBF.txt", "text/plain"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/chats", "/index.html", "text/html"},
      {"/icons", "/index.html", "text/html"},
      {"/assets/", "/index.html", "text/html"},
      {"/broken.js", "/index.html", "text/html"},  // undecodable counts as absent
      {"/%FF%FE", "/index.html", "text/html"},
      {"/Icon.svg", "/index.html", "text/html"},  // lookup is case-sensitive
  };
  for (const auto& c : cases) {
    const Response r = answer_request(bundle, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.served_path, c.served) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    // Only a response whose served file ends in .html carries a security policy.
    EXPECT_EQ(r.security_policy.has_value(), std::string_view(c.served).ends_with(".html")) << c.path;
  }
  const auto png = answer_request(bundle, "/icons/icon-192.png").body;
  EXPECT_EQ(std::string(png.begin(), png.end()), kPng);
}

TEST_F(RequestTest, PageGetsScriptHashesAndOtherDirectivesUnchanged) {
  // The fixed directives stay as they are, and the bundle's hashes follow 'self' in script-src in
  // the order hash() added them.
  const auto policy = *answer_request(bundle, "/").security_policy;
  EXPECT_EQ(policy,
            "default-src 'self'; img-src 'self' data: blob: http: https:; "
            "media-src 'self' data: blob: http: https:; connect-src 'self' http: https: ws: wss:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "script-src 'self' 'sha256-AAA' 'sha256-BBB'");
}

TEST_F(RequestTest, PagesAreMarkedWithWhetherASessionIsStored) {
  files.add("/plain.html", "<!doctype html>\n<html lang=\"ru\" class=\"dark\"><body></body></html>");
  bundle = files.view();
  for (const bool stored : {true, false}) {
    auto page = answer_request(bundle, "/plain.html");
    ASSERT_TRUE(is_page(page));
    // The attribute goes in as the first one of the html tag, ahead of lang and class, with the
    // value yes or no.
    mark_stored_session(page, stored);
    EXPECT_EQ(std::string(page.body.begin(), page.body.end()),
              std::string("<!doctype html>\n<html data-stored-session=\"") + (stored ? "yes" : "no") +
                  "\" lang=\"ru\" class=\"dark\"><body></body></html>");
  }
  // Without a root tag the page is left alone; other files are not pages.
  auto bare = answer_request(bundle, "/about.html");
  // about.html has no html tag, so its body stays exactly as stored.
  mark_stored_session(bare, true);
  EXPECT_EQ(std::string(bare.body.begin(), bare.body.end()), "<p>about</p>");
  EXPECT_FALSE(is_page(answer_request(bundle, "/assets/app.js")));
}

TEST(Policy, AddsPageHashesOnlyToTheirDirectives) {
  const std::string_view scripts[] = {"'sha256-S'"};
  const std::string_view styles[] = {"'sha256-T'"};
  // Directives are trimmed and rejoined with '; ', and the empty one after the final ';' is
  // dropped. Each hash list is appended only to its own directive, leaving img-src alone.
  EXPECT_EQ(build_policy(" script-src 'self' ;style-src 'self'; img-src *;", scripts, styles),
            "script-src 'self' 'sha256-S'; style-src 'self' 'sha256-T'; img-src *");
}

TEST(Request, WithoutAPageAnswersAnErrorWithNoBody) {
  fakes::TestBundle files;
  // index.html holds raw bytes that do not decode, so the fallback for an unknown path has no page
  // to serve.
  files.add("/app.js", "x").add_raw("/index.html", {1, 2, 3});
  const Bundle bundle = files.view();
  const Response r = answer_request(bundle, "/missing");
  EXPECT_GE(r.status, 400);
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(r.security_policy);
}

// The generated fixture bundle: the build tool's hashes must match the served bytes.
TEST(GeneratedBundle, ScriptHashesAreSha256OfServedBytes) {
  const Bundle& bundle = embedded_bundle();
  std::size_t scripts = 0;
  for (const auto& asset : bundle.assets) {
    if (!asset.path.ends_with(".js")) continue;
    ++scripts;
    const Response r = answer_request(bundle, asset.path);
    ASSERT_EQ(r.served_path, asset.path);
    const std::string expected = test_support::csp_sha256(r.body);
    // The 53 characters are 8 for the opening quote and 'sha256-', 44 of Base64 for the 32-byte
    // digest, and 1 for the closing quote.
    EXPECT_EQ(expected.size(), 53u);
    const auto policy = *answer_request(bundle, "/").security_policy;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_NE(policy.find(expected), std::string::npos) << asset.path;
  }
  EXPECT_GT(scripts, 0u);
  // Equal counts mean the bundle carries no hash without a matching script.
  EXPECT_EQ(bundle.script_hashes.size(), scripts);
}
