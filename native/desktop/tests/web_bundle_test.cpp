// The web client's bundle as embedded in the executable: every file of the folder is there,
// byte for byte, and every script has its hash in the page's policy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/request.hpp"

namespace fs = std::filesystem;
using namespace ombrix;

TEST(WebBundle, ServesEveryFileOfTheFolderUnchanged) {
  const Bundle& bundle = embedded_bundle();
  std::size_t files = 0, scripts = 0;
  const auto policy = *answer_request(bundle, "/").security_policy;
  for (const auto& item : fs::recursive_directory_iterator(BUNDLE_DIR)) {
    if (!item.is_regular_file()) continue;
    ++files;
    std::string path = "/";
    path += fs::relative(item.path(), BUNDLE_DIR).generic_string();
    std::ifstream in(item.path(), std::ios::binary);
    const std::vector<std::uint8_t> expected{std::istreambuf_iterator<char>(in), {}};
    const Response r = answer_request(bundle, path);
    EXPECT_EQ(r.served_path, path);
    EXPECT_TRUE(r.body == expected) << path;
    if (path.ends_with(".js")) ++scripts;
  }
  EXPECT_EQ(bundle.assets.size(), files);
  EXPECT_EQ(bundle.script_hashes.size(), scripts);
  for (const auto hash : bundle.script_hashes) {
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_NE(policy.find(hash), std::string::npos);
  }
  const Response page = answer_request(bundle, "/");
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_NE(std::string(page.body.begin(), page.body.end()).find("id=\"root\""), std::string::npos);
}
