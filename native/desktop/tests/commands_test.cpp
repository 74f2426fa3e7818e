/*
 * Tests CommandHandler against an in-memory fake store and a recording notifier, calling it both
 * directly through run and through handle_bridge_message. The fixture builds the handler over the
 * two fakes. Its run and bridge helpers collect the callback and expect exactly one answer before
 * returning, so they fit only commands that answer synchronously. The cases cover argument checks,
 * the storage format, size limits, store failures, dispatch, notifications, ordering against a
 * deferred store, the prefetched session token and bridge parsing. A deferred store holds each
 * operation until answer_next releases it, which lets the tests see what is still queued.
 */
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

  // Runs a command against a store that answers at once.
  CommandResult run(std::string_view command, const json& args) {
    std::vector<CommandResult> results;
    handler.run(command, args, [&](CommandResult r) { results.push_back(std::move(r)); });
    EXPECT_EQ(results.size(), 1u) << command;
    return results.empty() ? CommandResult::failure("no answer") : results.front();
  }
  CommandResult bridge(std::string_view message) {
    std::vector<CommandResult> results;
    handle_bridge_message(handler, message, [&](CommandResult r) { results.push_back(std::move(r)); });
    EXPECT_EQ(results.size(), 1u) << message;
    return results.empty() ? CommandResult::failure("no answer") : results.front();
  }
};

// Builds n copies of unit, which the limit tests use to reach exact byte and unit counts.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

}  // namespace

TEST_F(CommandsTest, RejectsBadCallsBeforeAnyCommandRuns) {
  // Unknown names all fail before the store or the notifier is touched; matching is
  // case-sensitive, so NOTIFY counts as unknown. So do missing arguments, wrong JSON types and
  // arguments that are not an object.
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
  EXPECT_TRUE(store.log.empty());
  EXPECT_TRUE(notifier.shown.empty());
  EXPECT_EQ(run("open_window", json::object()).error, "unknown command: open_window");
  EXPECT_EQ(run("notify", {{"title", "t"}}).error, "missing argument: body");
}

TEST_F(CommandsTest, StoresUnderTheTargetNameAsUtf16le) {
  ASSERT_TRUE(run("secure_set_token", {{"key", "taluse-session"}, {"value", "ab"}}).ok);
  ASSERT_EQ(store.entries.count("taluse-session.app.Ombrix.desktop"), 1u);
  // The value is stored as UTF-16LE bytes under the key plus a fixed suffix, and the key alone
  // becomes the credential's user name.
  EXPECT_EQ(store.entries["taluse-session.app.Ombrix.desktop"], (std::vector<std::uint8_t>{'a', 0, 'b', 0}));
  EXPECT_EQ(store.users["taluse-session.app.Ombrix.desktop"], "taluse-session");
  // An empty key gives a target name that is just the suffix.
  EXPECT_EQ(credential_for("").target_name, ".app.Ombrix.desktop");

  ASSERT_TRUE(run("secure_set_token", {{"key", "taluse-session"}, {"value", "second"}}).ok);
  // Writing the same key again replaces its entry instead of adding one.
  EXPECT_EQ(store.entries.size(), 1u);
  EXPECT_EQ(run("secure_get_token", {{"key", "taluse-session"}}).value, "second");
  EXPECT_TRUE(run("secure_delete_token", {{"key", "taluse-session"}}).value.is_null());
  const auto after = run("secure_get_token", {{"key", "taluse-session"}});
  EXPECT_TRUE(after.ok);
  // Reading a deleted or never-written key succeeds with a null value rather than an error, and
  // deleting a missing key succeeds too.
  EXPECT_TRUE(after.value.is_null());
  EXPECT_TRUE(run("secure_delete_token", {{"key", "never-set"}}).ok);
  ASSERT_TRUE(run("secure_set_token", {{"key", ""}, {"value", ""}}).ok);
  // An empty key and an empty value round-trip.
  EXPECT_EQ(run("secure_get_token", {{"key", ""}}).value, "");
}

TEST_F(CommandsTest, ChecksLimitsBeforeTheStore) {
  // Keys are limited to 513 bytes: key513 passes and key514 fails.
  const std::string key513 = repeat("k", 513);
  const std::string key514 = repeat("k", 514);
  EXPECT_TRUE(run("secure_set_token", {{"key", key513}, {"value", "v"}}).ok);
  // Takes a snapshot of the store log so the test can show that the refusals below never reach the
  // store.
  const auto calls = store.log.size();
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
  // None of the refused calls added anything to the store log.
  EXPECT_EQ(store.log.size(), calls);

  ASSERT_TRUE(run("secure_set_token", {{"key", "k"}, {"value", "old"}}).ok);
  EXPECT_TRUE(run("secure_set_token", {{"key", "k2"}, {"value", repeat("x", 1280)}}).ok);
  const auto too_long = run("secure_set_token", {{"key", "k"}, {"value", repeat("x", 1281)}});
  EXPECT_FALSE(too_long.ok);
  EXPECT_NE(too_long.error.find("1280"), std::string::npos);
  // Values are limited to 1280 units, and a refused write leaves the old value in place.
  EXPECT_EQ(run("secure_get_token", {{"key", "k"}}).value, "old");

  // Characters outside the Basic Multilingual Plane count twice and round-trip.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // Each of these characters is 4 UTF-8 bytes but 2 UTF-16 units, so 640 of them come to exactly
  // 1280 units and pass, while one more character fails. The value limit counts UTF-16 units,
  // whereas the key limit counts UTF-8 bytes.
  EXPECT_TRUE(run("secure_set_token", {{"key", "e"}, {"value", repeat(emoji, 640)}}).ok);
  EXPECT_EQ(run("secure_get_token", {{"key", "e"}}).value, repeat(emoji, 640));
  EXPECT_FALSE(run("secure_set_token", {{"key", "e"}, {"value", repeat(emoji, 640) + "x"}}).ok);
}

TEST_F(CommandsTest, RejectsStoredBytesThatAreNotUtf16AndStoreFailures) {
  // An entry with an odd number of bytes cannot be whole UTF-16 units, and the lone entry holds a
  // unit that does not decode on its own. Both reads fail rather than return altered text.
  store.entries["odd.app.Ombrix.desktop"] = {'a', 0, 'b'};
  store.entries["lone.app.Ombrix.desktop"] = {0x00, 0xD8};
  EXPECT_FALSE(run("secure_get_token", {{"key", "odd"}}).ok);
  EXPECT_FALSE(run("secure_get_token", {{"key", "lone"}}).ok);

  // With the store failing, every command reports an error whose text contains 1312 instead of
  // succeeding with a default value.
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

// Each command reaches its own operation and no other; nothing falls through to another one.
TEST_F(CommandsTest, EachCommandRunsItsOwnOperation) {
  const struct {
    const char* command;
    json args;
    std::vector<std::string> store_log;
    std::size_t shown;
  } table[] = {
      {"notify", {{"title", "T"}, {"body", "B"}}, {}, 1},
      {"secure_set_token", {{"key", "k"}, {"value", "v"}}, {"write k.app.Ombrix.desktop"}, 0},
      {"secure_get_token", {{"key", "k"}}, {"read k.app.Ombrix.desktop"}, 0},
      {"secure_delete_token", {{"key", "k"}}, {"remove k.app.Ombrix.desktop"}, 0},
  };
  // The logs are cleared for each row, so a row sees only the effects of its own command.
  for (const auto& row : table) {
    store.log.clear();
    notifier.shown.clear();
    EXPECT_TRUE(run(row.command, row.args).ok) << row.command;
    EXPECT_EQ(store.log, row.store_log) << row.command;
    EXPECT_EQ(notifier.shown.size(), row.shown) << row.command;
  }
}

TEST_F(CommandsTest, NotifyHandsOverAndAnswersAtOnce) {
  store.deferred = true;  // a store that never answers does not hold notifications up
  // An empty body is accepted, and the answer is true when the notifier takes the notification.
  EXPECT_EQ(run("notify", {{"title", "Title"}, {"body", ""}}).value, true);
  EXPECT_EQ(run("notify", {{"title", "Title"}, {"body", "Body"}}).value, true);
  ASSERT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(notifier.shown[1], (std::pair<std::string, std::string>{"Title", "Body"}));

  // A system that does not take it: answered false (not rejected), so the page can fall back.
  notifier.refuse = true;
  const CommandResult refused = run("notify", {{"title", "Title"}, {"body", "Body"}});
  EXPECT_TRUE(refused.ok);
  EXPECT_EQ(refused.value, false);
  // A refused notification is not recorded as shown.
  EXPECT_EQ(notifier.shown.size(), 2u);
}

// A slow store: every answer waits for the store, and the secret commands reach it one at a
// time in arrival order, so a delete sent right after a write is not overtaken by it.
TEST_F(CommandsTest, SecretCommandsWaitForTheStoreAndKeepTheirOrder) {
  store.deferred = true;
  std::vector<std::string> answers;
  const auto record = [&](std::string name) {
    return [&answers, name](const CommandResult& r) {
      std::string line = name;
      line += r.ok ? " " : " !";
      line += r.ok ? r.value.dump() : r.error;
      answers.push_back(line);
    };
  };
  handler.run("secure_set_token", {{"key", "k"}, {"value", "v"}}, record("set"));
  handler.run("secure_get_token", {{"key", "k"}}, record("get"));
  handler.run("secure_delete_token", {{"key", "k"}}, record("delete"));
  // A 514-byte key fails its check before it joins the queue, so its answer comes first even
  // though it was sent fourth.
  handler.run("secure_get_token", {{"key", std::string(514, 'k')}}, record("long"));  // refused at once
  handler.run("notify", {{"title", "t"}, {"body", "b"}}, record("notify"));
  // A bridge message joins the same queue as direct calls.
  handle_bridge_message(handler, R"({"command":"secure_get_token","args":{"key":"k"}})", record("again"));
  // Two answers so far: the refusal and the notification, neither of which waits for the store.
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(store.log, (std::vector<std::string>{"write k.app.Ombrix.desktop"}));  // the rest wait their turn

  // Each answer_next releases one store operation, and its completion starts the next queued
  // command.
  while (store.answer_next()) {
  }
  EXPECT_EQ(store.log, (std::vector<std::string>{"write k.app.Ombrix.desktop", "read k.app.Ombrix.desktop",
                                                 "remove k.app.Ombrix.desktop", "read k.app.Ombrix.desktop"}));
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers[0].substr(0, 6), "long !");
  EXPECT_EQ(answers[1], "notify true");
  // Once the store answers, the queued commands answer in the order they were sent.
  EXPECT_EQ(answers[2], "set null");
  EXPECT_EQ(answers[3], "get \"v\"");
  EXPECT_EQ(answers[4], "delete null");
  // again runs after the delete, so it finds nothing.
  EXPECT_EQ(answers[5], "again null");
  EXPECT_TRUE(store.entries.empty());

  // A store that answers after the handler is gone: that answer still arrives, nothing more starts.
  std::vector<std::string> late;
  {
    // gone is destroyed while its first write is at the store and its second is still queued.
    CommandHandler gone(store, notifier);
    gone.run("secure_set_token", {{"key", "a"}, {"value", "1"}}, [&](CommandResult r) { late.push_back(r.value.dump()); });
    gone.run("secure_set_token", {{"key", "b"}, {"value", "2"}}, [&](CommandResult r) { late.push_back(r.value.dump()); });
  }
  while (store.answer_next()) {
  }
  // Only the first write answers; the queued one never starts, so b is never stored.
  EXPECT_EQ(late, (std::vector<std::string>{"null"}));
  EXPECT_EQ(store.entries.count("b.app.Ombrix.desktop"), 0u);
}

// The token looked up at launch: the hint waits for the store, the page's first read is answered
// from it without a second lookup, and a write or delete in between makes both go to the store.
TEST_F(CommandsTest, PrefetchedTokenAnswersTheFirstReadAndTheHintUntilTheKeyChanges) {
  const std::string target = "taluse-session.app.Ombrix.desktop";
  store.entries[target] = {'t', 0, '1', 0};
  store.deferred = true;
  std::vector<std::string> hints;
  const auto hint = [&](std::optional<bool> stored) { hints.push_back(stored ? (*stored ? "yes" : "no") : "unknown"); };
  std::vector<std::string> answers;
  const auto record = [&](const CommandResult& r) { answers.push_back(r.ok ? r.value.dump() : "!" + r.error); };

  // when_prefetched calls back synchronously when no prefetch has been started.
  handler.when_prefetched(hint);
  EXPECT_EQ(hints, (std::vector<std::string>{"unknown"}));  // nothing prefetched: the page asks itself
  handler.prefetch_token(kSessionTokenKey);
  // After prefetch_token, the hint waits for the store's answer.
  handler.when_prefetched(hint);
  // This read arrives while the prefetch is still pending and is answered from it.
  handler.run("secure_get_token", {{"key", "taluse-session"}}, record);  // the page, before the store answered
  EXPECT_EQ(hints.size(), 1u);
  EXPECT_TRUE(answers.empty());
  // One store answer settles both the hint and the read, and the log shows a single read.
  ASSERT_TRUE(store.answer_next());
  EXPECT_EQ(hints, (std::vector<std::string>{"unknown", "yes"}));
  EXPECT_EQ(answers, (std::vector<std::string>{"\"t1\""}));
  EXPECT_EQ(store.log, (std::vector<std::string>{"read " + target}));

  // Taken once: the next read goes to the store; the hint stands while the key is unchanged.
  handler.run("secure_get_token", {{"key", "taluse-session"}}, record);
  while (store.answer_next()) {
  }
  EXPECT_EQ(store.log.size(), 2u);
  handler.when_prefetched(hint);
  EXPECT_EQ(hints.back(), "yes");
  // Deleting the key resets the hint to unknown.
  handler.run("secure_delete_token", {{"key", "taluse-session"}}, record);
  while (store.answer_next()) {
  }
  handler.when_prefetched(hint);
  EXPECT_EQ(hints.back(), "unknown");
}

TEST_F(CommandsTest, PrefetchOutcomesGiveTheirHintsAndAWriteFirstIsNotOverridden) {
  struct Row {
    const char* what;
    bool stored;
    bool fail;
    std::string hint;
  };
  for (const auto& row : {Row{"none stored", false, false, "no"}, Row{"stored", true, false, "yes"},
                          Row{"store failed", true, true, "unknown"}}) {
    // Each row gets a fresh store and handler. This store answers at once, so the hint is settled
    // before when_prefetched returns.
    fakes::MemoryStore local;
    CommandHandler fresh(local, notifier);
    if (row.stored) local.entries["taluse-session.app.Ombrix.desktop"] = {'o', 0, 'l', 0, 'd', 0};
    local.fail = row.fail;
    fresh.prefetch_token(kSessionTokenKey);
    std::string hint;
    fresh.when_prefetched([&](std::optional<bool> stored) { hint = stored ? (*stored ? "yes" : "no") : "unknown"; });
    EXPECT_EQ(hint, row.hint) << row.what;

    // A sign-in that stores a new token before the page's read: the read sees the new one.
    local.fail = false;
    std::vector<std::string> answers;
    // A write before the page's first read must discard the prefetched value. The last log entry
    // being a read shows that the get went to the store.
    fresh.run("secure_set_token", {{"key", "taluse-session"}, {"value", "new"}}, [](const CommandResult&) {});
    fresh.run("secure_get_token", {{"key", "taluse-session"}}, [&](const CommandResult& r) { answers.push_back(r.value.dump()); });
    EXPECT_EQ(answers, (std::vector<std::string>{"\"new\""})) << row.what;
    EXPECT_EQ(local.log.back(), "read taluse-session.app.Ombrix.desktop") << row.what;
  }
}

TEST_F(CommandsTest, BridgeMessagesAreParsedBeforeDispatch) {
  // In order, the malformed messages are: empty, truncated, not an object, a bare string, a
  // non-string command, no command, args that are not an object, no args, and a key whose escape
  // is a lone surrogate.
  const char* malformed[] = {"", "{", "[]", "\"notify\"", "{\"command\":1}", "{\"args\":{}}",
                             "{\"command\":\"notify\",\"args\":\"x\"}",
                             "{\"command\":\"notify\"}",
                             "{\"command\":\"secure_get_token\",\"args\":{\"key\":\"\\ud800\"}}"};
  for (const char* message : malformed) {
    const auto result = bridge(message);
    EXPECT_FALSE(result.ok) << message;
  }
  // None of the malformed messages reaches the store.
  EXPECT_TRUE(store.log.empty());
  const auto ok = bridge(R"({"id":7,"command":"secure_set_token","args":{"key":"k","value":"\u0436"},"extra":1})");
  ASSERT_TRUE(ok.ok) << ok.error;
  // A successful set answers null, which encode_result writes as the JSON literal null.
  EXPECT_EQ(encode_result(ok.value), "null");
  EXPECT_EQ(encode_result(bridge(R"({"command":"secure_get_token","args":{"key":"k"}})").value),
            "\"\xD0\xB6\"");
}
