#pragma once
// In-memory stand-ins for the platform services, for unit tests of the command table.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lib/bridge.hpp"
#include "lib/commands.hpp"

namespace ombrix::fakes {

// Answers at once, or (defer) holds every answer until the test releases it, as a store whose
// system calls complete later would.
class MemoryStore final : public CredentialStore {
 public:
  void write(const Credential& c, std::span<const std::uint8_t> secret, Done done) override {
    ++calls;
    std::optional<std::string> error;
    if (fail) {
      error = "store unavailable (code 1312)";
    } else {
      entries[c.target_name] = {secret.begin(), secret.end()};
      users[c.target_name] = c.user_name;
    }
    answer([done = std::move(done), error] { done(error); });
  }
  void read(const Credential& c, ReadDone done) override {
    ++calls;
    ReadOutcome outcome{ReadOutcome::Kind::not_found, {}, {}};
    if (fail) {
      outcome = {ReadOutcome::Kind::failed, {}, "store unavailable (code 1312)"};
    } else if (const auto it = entries.find(c.target_name); it != entries.end()) {
      outcome = {ReadOutcome::Kind::found, it->second, {}};
    }
    answer([done = std::move(done), outcome] { done(outcome); });
  }
  void remove(const Credential& c, Done done) override {
    ++calls;
    std::optional<std::string> error;
    if (fail) {
      error = "store unavailable (code 1312)";
    } else {
      entries.erase(c.target_name);
    }
    answer([done = std::move(done), error] { done(error); });
  }

  std::map<std::string, std::vector<std::uint8_t>> entries;
  std::map<std::string, std::string> users;
  int calls = 0;
  bool fail = false;
  bool defer = false;
  std::vector<std::function<void()>> held;  // deferred answers, in call order

 private:
  void answer(std::function<void()> reply) {
    if (defer) {
      held.push_back(std::move(reply));
    } else {
      reply();
    }
  }
};

class RecordingNotifier final : public Notifier {
 public:
  void show(std::string_view title, std::string_view body) override {
    shown.emplace_back(std::string(title), std::string(body));
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

// The result of a call that must complete before returning (a store that answers at once);
// throws when the completion is missing or comes twice.
template <typename Start>
CommandResult completed(Start&& start) {
  std::optional<CommandResult> result;
  int count = 0;
  start([&](CommandResult r) {
    ++count;
    result = std::move(r);
  });
  if (count != 1) throw std::logic_error("completion called " + std::to_string(count) + " times");
  return std::move(*result);
}

inline CommandResult run_now(CommandHandler& handler, std::string_view command, const nlohmann::json& args) {
  return completed([&](auto done) { handler.run(command, args, std::move(done)); });
}

inline CommandResult bridge_now(CommandHandler& handler, std::string_view message) {
  return completed([&](auto done) { handle_bridge_message(handler, message, std::move(done)); });
}

}  // namespace ombrix::fakes
