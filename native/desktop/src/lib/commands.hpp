#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The four host commands the page may call, their argument checks, the credential limits and
// the interfaces a platform backend implements for them.
namespace ombrix {

inline constexpr std::string_view kCredentialService = "app.Ombrix.desktop";
inline constexpr std::size_t kMaxKeyBytes = 513;       // UTF-8 bytes of the key
inline constexpr std::size_t kMaxValueUnits = 1280;    // UTF-16 code units of the value

// One stored secret: looked up by target name, which is the key, a full stop and the service.
struct Credential {
  std::string target_name;
  std::string user_name;
};
Credential credential_for(std::string_view key);

struct ReadOutcome {
  enum class Kind { found, not_found, failed } kind = Kind::not_found;
  std::vector<std::uint8_t> secret;  // found
  std::string error;                 // failed
};

// A platform's credential store. Write replaces any entry with the same target name;
// remove of a missing entry succeeds. nullopt means success, otherwise the error text.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::optional<std::string> write(const Credential& credential,
                                           std::span<const std::uint8_t> secret) = 0;
  virtual ReadOutcome read(const Credential& credential) = 0;
  virtual std::optional<std::string> remove(const Credential& credential) = 0;
};

// A platform's notification service: true when the notification was handed over.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual bool show(std::string_view title, std::string_view body) = 0;
};

struct CommandResult {
  bool ok = true;
  nlohmann::json value;  // ok: the JSON result (null when absent)
  std::string error;     // !ok: the rejection text

  static CommandResult success(nlohmann::json v) { return {true, std::move(v), {}}; }
  static CommandResult failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

class CommandHandler {
 public:
  CommandHandler(CredentialStore& store, Notifier& notifier) : store_(store), notifier_(notifier) {}

  // Checks the command name and its arguments (all required, all strings) before running it.
  CommandResult run(std::string_view command, const nlohmann::json& args);

 private:
  CommandResult set_token(const std::string& key, const std::string& value);
  CommandResult get_token(const std::string& key);
  CommandResult delete_token(const std::string& key);

  CredentialStore& store_;
  Notifier& notifier_;
};

}  // namespace ombrix
