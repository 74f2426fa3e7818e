#pragma once
#include <cstdint>
#include <functional>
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
// remove of a missing entry succeeds.
class CredentialStore {
 public:
  using Done = std::function<void(std::optional<std::string> error)>;  // nullopt = success
  using ReadDone = std::function<void(ReadOutcome)>;
  virtual ~CredentialStore() = default;
  // Each call invokes its completion exactly once, on the window's thread, possibly before returning.
  virtual void write(const Credential& credential, std::span<const std::uint8_t> secret, Done done) = 0;
  virtual void read(const Credential& credential, ReadDone done) = 0;
  virtual void remove(const Credential& credential, Done done) = 0;
};

class Notifier {  // hands the notification over and returns at once; display failures are the backend's to log
 public:
  virtual ~Notifier() = default;
  virtual void show(std::string_view title, std::string_view body) = 0;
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

  using Done = std::function<void(CommandResult)>;

  // Checks the command name and its arguments (all required, all strings) before running it;
  // `done` is called exactly once, possibly before run returns.
  void run(std::string_view command, const nlohmann::json& args, std::function<void(CommandResult)> done);

 private:
  void set_token(const std::string& key, const std::string& value, Done done);
  void get_token(const std::string& key, Done done);
  void delete_token(const std::string& key, Done done);

  CredentialStore& store_;
  Notifier& notifier_;
};

}  // namespace ombrix
