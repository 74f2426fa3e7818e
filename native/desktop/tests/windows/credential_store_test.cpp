// The credential store against the system's Credential Manager (Wine's under the test suite),
// driven through the command table as the page drives it.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincred.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/commands.hpp"
#include "windows/credential_store.hpp"
#include "windows/toast_notifier.hpp"
#include "windows/wide.hpp"

using namespace ombrix;
using nlohmann::json;

namespace {

// What the system holds under a target name, read without the store under test.
struct Stored {
  DWORD type = 0;
  DWORD persist = 0;
  std::wstring user;
  std::vector<std::uint8_t> blob;
};

std::optional<Stored> stored(const std::wstring& target) {
  PCREDENTIALW raw = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) return std::nullopt;
  const std::unique_ptr<CREDENTIALW, decltype(&CredFree)> c(raw, &CredFree);
  return Stored{c->Type, c->Persist, c->UserName ? c->UserName : L"",
                {c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize}};
}

int entries_named(const std::wstring& target) {
  DWORD count = 0;
  PCREDENTIALW* list = nullptr;
  if (!CredEnumerateW(target.c_str(), 0, &count, &list)) return 0;
  CredFree(list);
  return static_cast<int>(count);
}

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

struct CredentialManagerTest : ::testing::Test {
  win::CredentialManagerStore store;
  win::ToastNotifier notifier{L"app.taluse.desktop.test", [](const std::string&) {}};
  CommandHandler handler{store, notifier};
  std::vector<std::string> keys;  // removed after each test

  CommandResult run(std::string_view command, const json& args) {
    if (args.contains("key")) keys.push_back(args["key"]);
    std::optional<CommandResult> result;
    int calls = 0;
    handler.run(command, args, [&](CommandResult r) {
      ++calls;
      result = std::move(r);
    });
    EXPECT_EQ(calls, 1) << "the store answers before returning, exactly once";
    return result.value_or(CommandResult::failure("no answer"));
  }
  static std::wstring target(std::string_view key) { return *win::widen(credential_for(key).target_name); }

  void TearDown() override {
    for (const auto& key : keys) CredDeleteW(target(key).c_str(), CRED_TYPE_GENERIC, 0);
  }
};

}  // namespace

TEST_F(CredentialManagerTest, SetGetOverwriteDelete) {
  EXPECT_EQ(run("secure_get_token", {{"key", "ombrix-test-a"}}).value, nullptr);  // never set
  EXPECT_TRUE(run("secure_delete_token", {{"key", "ombrix-test-a"}}).ok);        // nothing to delete

  ASSERT_TRUE(run("secure_set_token", {{"key", "ombrix-test-a"}, {"value", "first"}}).ok);
  ASSERT_TRUE(run("secure_set_token", {{"key", "ombrix-test-a"}, {"value", "second"}}).ok);
  EXPECT_EQ(run("secure_get_token", {{"key", "ombrix-test-a"}}).value, "second");

  // One generic, enterprise-persisted entry under "<key>.app.Ombrix.desktop", its user the key,
  // its secret UTF-16LE without a terminating zero.
  EXPECT_EQ(entries_named(L"ombrix-test-a.app.Ombrix.desktop"), 1);
  const auto entry = stored(L"ombrix-test-a.app.Ombrix.desktop");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(entry->persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(entry->user, L"ombrix-test-a");
  EXPECT_EQ(entry->blob, (std::vector<std::uint8_t>{'s', 0, 'e', 0, 'c', 0, 'o', 0, 'n', 0, 'd', 0}));

  ASSERT_TRUE(run("secure_delete_token", {{"key", "ombrix-test-a"}}).ok);
  EXPECT_FALSE(stored(L"ombrix-test-a.app.Ombrix.desktop"));
  EXPECT_EQ(run("secure_get_token", {{"key", "ombrix-test-a"}}).value, nullptr);

  // An empty value is stored and read back as the empty text, not as "nothing stored".
  ASSERT_TRUE(run("secure_set_token", {{"key", "ombrix-test-a"}, {"value", ""}}).ok);
  EXPECT_EQ(run("secure_get_token", {{"key", "ombrix-test-a"}}).value, "");
}

TEST_F(CredentialManagerTest, LimitsAreCheckedBeforeTheSystemIsAsked) {
  const std::string at_limit = repeat("v", kMaxValueUnits);
  const auto stored_at_limit = run("secure_set_token", {{"key", "ombrix-test-limit"}, {"value", at_limit}});
  ASSERT_TRUE(stored_at_limit.ok) << stored_at_limit.error;
  const auto too_long = run("secure_set_token", {{"key", "ombrix-test-limit"}, {"value", at_limit + "v"}});
  EXPECT_FALSE(too_long.ok);
  EXPECT_NE(too_long.error.find("1280"), std::string::npos) << too_long.error;
  EXPECT_EQ(run("secure_get_token", {{"key", "ombrix-test-limit"}}).value, at_limit);  // the old value survives

  const std::string long_key = repeat("k", kMaxKeyBytes + 1);
  for (const auto& [command, args] :
       std::vector<std::pair<const char*, json>>{{"secure_set_token", {{"key", long_key}, {"value", "v"}}},
                                                 {"secure_get_token", {{"key", long_key}}},
                                                 {"secure_delete_token", {{"key", long_key}}}}) {
    const auto result = run(command, args);
    EXPECT_FALSE(result.ok) << command;
    EXPECT_NE(result.error.find("513"), std::string::npos) << result.error;
  }
  EXPECT_FALSE(stored(target(long_key)));

  // The longest key the limit allows is a valid user name for the system. Wine keeps each
  // credential under a registry key named after its target, which cannot be longer than 255
  // characters, so only Windows itself stores this one.
  if (under_wine()) return;
  const std::string longest_key = repeat("k", kMaxKeyBytes);
  const auto longest = run("secure_set_token", {{"key", longest_key}, {"value", "v"}});
  ASSERT_TRUE(longest.ok) << longest.error;
  EXPECT_EQ(run("secure_get_token", {{"key", longest_key}}).value, "v");
}

TEST_F(CredentialManagerTest, NonAsciiKeysAndValuesRoundTrip) {
  const std::string key = "ombrix-test-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87-\xF0\x9F\x94\x91";   // "ключ", a key emoji
  const std::string value = "\xD0\xA2\xD0\xBE\xD0\xBA\xD0\xB5\xD0\xBD \xF0\x9F\x98\x80 \xE2\x82\xAC";  // "Токен", emoji, euro
  ASSERT_TRUE(run("secure_set_token", {{"key", key}, {"value", value}}).ok);
  EXPECT_EQ(run("secure_get_token", {{"key", key}}).value, value);
  const auto entry = stored(L"ombrix-test-\u043A\u043B\u044E\u0447-\U0001F511.app.Ombrix.desktop");
  ASSERT_TRUE(entry) << "the target name is the key's own text";
  EXPECT_EQ(entry->blob.size(), 2u * 10u);  // 8 characters of one UTF-16 unit, the emoji of two
  // Characters outside the Basic Multilingual Plane count twice against the limit.
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string emojis = repeat(emoji, kMaxValueUnits / 2);
  const auto full = run("secure_set_token", {{"key", key}, {"value", emojis}});
  ASSERT_TRUE(full.ok) << full.error;
  EXPECT_FALSE(run("secure_set_token", {{"key", key}, {"value", emojis + "x"}}).ok);
  EXPECT_TRUE(run("secure_get_token", {{"key", key}}).value == emojis);
}

TEST_F(CredentialManagerTest, ForeignEntriesAndOddKeys) {
  // Another program stored an odd number of bytes under our target name.
  keys.push_back("ombrix-test-odd");
  std::wstring name = target("ombrix-test-odd");
  BYTE odd[] = {'a', 0, 'b'};
  CREDENTIALW foreign{};
  foreign.Type = CRED_TYPE_GENERIC;
  foreign.TargetName = name.data();
  foreign.Persist = CRED_PERSIST_LOCAL_MACHINE;
  foreign.CredentialBlob = odd;
  foreign.CredentialBlobSize = sizeof odd;
  ASSERT_TRUE(CredWriteW(&foreign, 0));
  const auto rejected = run("secure_get_token", {{"key", "ombrix-test-odd"}});
  EXPECT_FALSE(rejected.ok);
  EXPECT_FALSE(rejected.error.empty());

  // An empty key is allowed: its target name is a full stop and the service name.
  ASSERT_TRUE(run("secure_set_token", {{"key", ""}, {"value", "empty"}}).ok);
  EXPECT_TRUE(stored(L".app.Ombrix.desktop"));
  EXPECT_EQ(run("secure_get_token", {{"key", ""}}).value, "empty");

  // U+0000 would cut the target name short ("ombrix-test-nul") and reach another entry.
  std::wstring other = L"ombrix-test-nul";
  BYTE secret[] = {'x', 0};
  foreign.TargetName = other.data();
  foreign.CredentialBlob = secret;
  foreign.CredentialBlobSize = sizeof secret;
  ASSERT_TRUE(CredWriteW(&foreign, 0));
  const std::string nul_key("ombrix-test-nul\0x", 17);
  EXPECT_FALSE(run("secure_set_token", {{"key", nul_key}, {"value", "v"}}).ok);
  EXPECT_FALSE(run("secure_get_token", {{"key", nul_key}}).ok);
  EXPECT_FALSE(run("secure_delete_token", {{"key", nul_key}}).ok);
  const auto untouched = stored(other);
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->blob, (std::vector<std::uint8_t>{'x', 0}));
  CredDeleteW(other.c_str(), CRED_TYPE_GENERIC, 0);
}
