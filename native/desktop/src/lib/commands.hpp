#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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
// The key under which the page keeps its session's refresh token.
inline constexpr std::string_view kSessionTokenKey = "taluse-session";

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

// A platform's credential store. Write replaces any entry with the same target name, so one key
// is one entry; remove of a missing entry succeeds; reading a missing entry is not a failure.
// The `secret` span lives only during the call: a store that answers later keeps a copy.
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
  // show(), telling whether the hand-over worked: false when it failed before the system took the
  // notification (`notify` then answers false, and the page falls back). A backend that can fail
  // there overrides this; what goes wrong later while showing does not change the answer.
  virtual bool hand_over(std::string_view title, std::string_view body) {
    show(title, body);
    return true;
  }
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
  using Done = std::function<void(CommandResult)>;

  CommandHandler(CredentialStore& store, Notifier& notifier);
  ~CommandHandler();
  CommandHandler(const CommandHandler&) = delete;
  CommandHandler& operator=(const CommandHandler&) = delete;

  // Checks the command name and its arguments (all required, all strings) before running it;
  // a bad call is answered at once. The secret commands reach the store one at a time in
  // arrival order, so a delete issued after a write also takes effect after it. `done` is
  // called exactly once, on the window's thread, possibly before run returns.
  void run(std::string_view command, const nlohmann::json& args, Done done);

  // Reads the stored token of `key` now, ahead of the page, so the lookup overlaps the web
  // view's start. The page's next secure_get_token of that key is answered from this read,
  // unless a write or delete of it came first.
  void prefetch_token(std::string_view key);
  // Whether a token is stored, as the prefetch found it: `done` gets true or false once the
  // read has answered (at once if it has), nullopt when there was no prefetch, the store
  // failed, or the key has been written or deleted since.
  void when_prefetched(std::function<void(std::optional<bool> stored)> done);

 private:
  struct Queue;
  using Args = std::span<const std::string* const>;
  using Operation = void (CommandHandler::*)(Args, Done);
  struct Command {
    std::string_view name;
    std::array<std::string_view, 2> args;  // empty names are unused slots
    Operation operation;
  };
  static const std::array<Command, 4> kCommands;

  void notify(Args args, Done done);
  void set_token(Args args, Done done);
  void get_token(Args args, Done done);
  void delete_token(Args args, Done done);
  // Runs `job` on the store once every earlier secret command has been answered.
  void in_turn(std::function<void(CredentialStore&, std::function<void()> finished)> job);
  // A write or delete of the prefetched key makes what the prefetch found out of date.
  static void forget_prefetch(const std::weak_ptr<Queue>& queue, const Credential& credential);

  Notifier& notifier_;
  std::shared_ptr<Queue> queue_;  // shared with pending completions, which may outlive the handler
};

}  // namespace ombrix
