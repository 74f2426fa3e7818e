#include <gtest/gtest.h>

#include "fakes.hpp"
#include "lib/bridge.hpp"
#include "lib/commands.hpp"

using namespace ombrix;
using nlohmann::json;

namespace {

struct CommandsTest : ::testing::Test {
  fakes::MemoryStore store;
  fakes::RecordingNotifier notifier;
  CommandHandler handler{store, notifier};

  CommandResult run(std::string_view command, const json& args) { return fakes::run_now(handler, command, args); }
};

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

}  // namespace

TEST_F(CommandsTest, RejectsBadCallsBeforeAnyCommandRuns) {
  const std::pair<const char*, json> cases[] = {
      {"open_window", json::object()},
      {"NOTIFY", {{"title", "t"}, {"body", "b"}}},
      {"notify", {{"title", "t"}}},
      {"notify", {{"title", "t"}, {"body", 5}}},
      {"notify", {{"title", nullptr}, {"body", "b"}}},
      {"secure_set_token", {{"key", "k"}}},
      {"secure_set_token", {{"key", "k"}, {"value", json::array()}}},
      {"secure_get_token", json::object()},
      {"secure_get_token", {{"key", true}}},
      {"secure_delete_token", json::array({"k"})},
      {"secure_delete_token", "k"},
  };
  for (const auto& [command, args] : cases) {
    const auto result = run(command, args);
    EXPECT_FALSE(result.ok) << command << ' ' << args;
    EXPECT_FALSE(result.error.empty());
  }
  EXPECT_EQ(store.calls, 0);
  EXPECT_TRUE(notifier.shown.empty());
  EXPECT_EQ(run("open_window", json::object()).error, "unknown command: open_window");
  EXPECT_EQ(run("notify", {{"title", "t"}}).error, "missing argument: body");
}

TEST_F(CommandsTest, StoresUnderTheTargetNameAsUtf16le) {
  ASSERT_TRUE(run("secure_set_token", {{"key", "taluse-session"}, {"value", "ab"}}).ok);
  ASSERT_EQ(store.entries.count("taluse-session.app.Ombrix.desktop"), 1u);
  EXPECT_EQ(store.entries["taluse-session.app.Ombrix.desktop"], (std::vector<std::uint8_t>{'a', 0, 'b', 0}));
  EXPECT_EQ(store.users["taluse-session.app.Ombrix.desktop"], "taluse-session");
  EXPECT_EQ(credential_for("").target_name, ".app.Ombrix.desktop");

  ASSERT_TRUE(run("secure_set_token", {{"key", "taluse-session"}, {"value", "second"}}).ok);
  EXPECT_EQ(store.entries.size(), 1u);
  EXPECT_EQ(run("secure_get_token", {{"key", "taluse-session"}}).value, "second");
  EXPECT_TRUE(run("secure_delete_token", {{"key", "taluse-session"}}).value.is_null());
  const auto after = run("secure_get_token", {{"key", "taluse-session"}});
  EXPECT_TRUE(after.ok);
  EXPECT_TRUE(after.value.is_null());
  EXPECT_TRUE(run("secure_delete_token", {{"key", "never-set"}}).ok);
  ASSERT_TRUE(run("secure_set_token", {{"key", ""}, {"value", ""}}).ok);
  EXPECT_EQ(run("secure_get_token", {{"key", ""}}).value, "");
}

TEST_F(CommandsTest, ChecksLimitsBeforeTheStore) {
  const std::string key513 = repeat("k", 513);
  const std::string key514 = repeat("k", 514);
  EXPECT_TRUE(run("secure_set_token", {{"key", key513}, {"value", "v"}}).ok);
  const int calls = store.calls;
  for (const auto& [command, args] :
       std::vector<std::pair<const char*, json>>{{"secure_set_token", {{"key", key514}, {"value", "v"}}},
                                                 {"secure_get_token", {{"key", key514}}},
                                                 {"secure_delete_token", {{"key", key514}}}}) {
    const auto result = run(command, args);
    EXPECT_FALSE(result.ok) << command;
    EXPECT_NE(result.error.find("key"), std::string::npos);
    EXPECT_NE(result.error.find("513"), std::string::npos);
  }
  // 257 two-byte characters are 514 bytes of UTF-8.
  EXPECT_FALSE(run("secure_get_token", {{"key", repeat("\xD0\xB6", 257)}}).ok);
  EXPECT_EQ(store.calls, calls);

  ASSERT_TRUE(run("secure_set_token", {{"key", "k"}, {"value", "old"}}).ok);
  EXPECT_TRUE(run("secure_set_token", {{"key", "k2"}, {"value", repeat("x", 1280)}}).ok);
  const auto too_long = run("secure_set_token", {{"key", "k"}, {"value", repeat("x", 1281)}});
  EXPECT_FALSE(too_long.ok);
  EXPECT_NE(too_long.error.find("1280"), std::string::npos);
  EXPECT_EQ(run("secure_get_token", {{"key", "k"}}).value, "old");

  // Characters outside the Basic Multilingual Plane count twice and round-trip.
  const std::string emoji = "\xF0\x9F\x98\x80";
  EXPECT_TRUE(run("secure_set_token", {{"key", "e"}, {"value", repeat(emoji, 640)}}).ok);
  EXPECT_EQ(run("secure_get_token", {{"key", "e"}}).value, repeat(emoji, 640));
  EXPECT_FALSE(run("secure_set_token", {{"key", "e"}, {"value", repeat(emoji, 640) + "x"}}).ok);
}

TEST_F(CommandsTest, RejectsStoredBytesThatAreNotUtf16AndStoreFailures) {
  store.entries["odd.app.Ombrix.desktop"] = {'a', 0, 'b'};
  store.entries["lone.app.Ombrix.desktop"] = {0x00, 0xD8};
  EXPECT_FALSE(run("secure_get_token", {{"key", "odd"}}).ok);
  EXPECT_FALSE(run("secure_get_token", {{"key", "lone"}}).ok);

  store.fail = true;
  for (const auto& [command, args] :
       std::vector<std::pair<const char*, json>>{{"secure_set_token", {{"key", "k"}, {"value", "v"}}},
                                                 {"secure_get_token", {{"key", "k"}}},
                                                 {"secure_delete_token", {{"key", "k"}}}}) {
    const auto result = run(command, args);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("1312"), std::string::npos) << command;
  }
}

TEST_F(CommandsTest, NotifyHandsTheNotificationOverAndAnswersTrue) {
  EXPECT_EQ(run("notify", {{"title", "Title"}, {"body", ""}}).value, true);
  EXPECT_EQ(run("notify", {{"title", "Title"}, {"body", "Body"}}).value, true);
  ASSERT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(notifier.shown[1], (std::pair<std::string, std::string>{"Title", "Body"}));
}

TEST_F(CommandsTest, DeferredStoreAnswersReachTheirOwnCallsWhateverTheOrder) {
  store.defer = true;
  std::vector<std::pair<int, CommandResult>> answers;
  const auto record = [&](int call) { return [&answers, call](CommandResult r) { answers.emplace_back(call, std::move(r)); }; };
  handler.run("secure_set_token", {{"key", "k"}, {"value", "v"}}, record(1));
  handler.run("secure_get_token", {{"key", "k"}}, record(2));
  handler.run("secure_get_token", {{"key", std::string(600, 'x')}}, record(3));  // rejected at once
  handler.run("secure_delete_token", {{"key", "k"}}, record(4));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, 3);
  ASSERT_EQ(store.held.size(), 3u);

  // The store answers in reverse order: each answer still goes to the call that asked.
  store.held[2]();
  store.held[1]();
  store.held[0]();
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[1].first, 4);
  EXPECT_EQ(answers[1].second.value, nullptr);
  EXPECT_EQ(answers[2].first, 2);
  EXPECT_EQ(answers[2].second.value, "v");  // read before the delete ran
  EXPECT_EQ(answers[3].first, 1);
  EXPECT_TRUE(answers[3].second.ok);
}

TEST_F(CommandsTest, BridgeMessagesAreParsedBeforeDispatch) {
  const char* malformed[] = {"", "{", "[]", "\"notify\"", "{\"command\":1}", "{\"args\":{}}",
                             "{\"command\":\"notify\",\"args\":\"x\"}",
                             "{\"command\":\"notify\"}",
                             "{\"command\":\"secure_get_token\",\"args\":{\"key\":\"\\ud800\"}}"};
  for (const char* message : malformed) {
    const auto result = fakes::bridge_now(handler, message);
    EXPECT_FALSE(result.ok) << message;
  }
  EXPECT_EQ(store.calls, 0);
  const auto ok = fakes::bridge_now(
      handler, R"({"id":7,"command":"secure_set_token","args":{"key":"k","value":"\u0436"},"extra":1})");
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(encode_result(ok.value), "null");
  EXPECT_EQ(encode_result(fakes::bridge_now(handler, R"({"command":"secure_get_token","args":{"key":"k"}})").value),
            "\"\xD0\xB6\"");
}
