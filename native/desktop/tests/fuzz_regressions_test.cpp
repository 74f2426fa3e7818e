// Inputs that once crashed a fuzzer (or came close) are replayed on every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fakes.hpp"
#include "lib/bridge.hpp"
#include "lib/request.hpp"

namespace fs = std::filesystem;
using namespace ombrix;

namespace {
// Reads the file whole and byte for byte, so each replayed input reaches the code exactly as it
// was saved; a file that cannot be opened gives an empty string, which is then replayed as an
// empty input.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

TEST(FuzzRegressions, RequestPathsAlwaysGetAnAnswer) {
  for (const auto& item : fs::directory_iterator(FUZZ_REGRESSIONS "/request")) {
    const Response r = answer_request(embedded_bundle(), read(item.path()));
    EXPECT_EQ(r.status, 200) << item.path();
    EXPECT_FALSE(r.content_type.empty());
  }
}

TEST(FuzzRegressions, BridgeMessagesNeverThrow) {
  fakes::MemoryStore store;
  fakes::RecordingNotifier notifier;
  CommandHandler handler(store, notifier);
  // The memory store answers at once, so every message must call back exactly once before
  // handle_bridge_message returns, and any failure it reports must carry an error text.
  for (const auto& item : fs::directory_iterator(FUZZ_REGRESSIONS "/bridge")) {
    int answers = 0;
    handle_bridge_message(handler, read(item.path()), [&](const CommandResult& result) {
      ++answers;
      EXPECT_TRUE(result.ok || !result.error.empty()) << item.path();
    });
    EXPECT_EQ(answers, 1) << item.path();
  }
}
