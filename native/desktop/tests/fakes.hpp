#pragma once
// In-memory stand-ins for the platform services, for unit tests of the command table.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "lib/commands.hpp"

namespace ombrix::fakes {

// Answers at once, or, with `deferred`, keeps every answer until answer_next() lets the oldest
// one through, as a slow system service would. `log` lists the operations in the order they ran.
class MemoryStore final : public CredentialStore {
 public:
  void write(const Credential& c, std::span<const std::uint8_t> secret, Done done) override {
    log.push_back("write " + c.target_name);
    std::vector<std::uint8_t> bytes(secret.begin(), secret.end());
    answer([this, c, bytes = std::move(bytes), done = std::move(done)] {
      if (fail) return done("store unavailable (code 1312)");
      entries[c.target_name] = bytes;
      users[c.target_name] = c.user_name;
      done(std::nullopt);
    });
  }
  void read(const Credential& c, ReadDone done) override {
    log.push_back("read " + c.target_name);
    answer([this, c, done = std::move(done)] {
      if (fail) return done({ReadOutcome::Kind::failed, {}, "store unavailable (code 1312)"});
      const auto it = entries.find(c.target_name);
      if (it == entries.end()) return done({ReadOutcome::Kind::not_found, {}, {}});
      done({ReadOutcome::Kind::found, it->second, {}});
    });
  }
  void remove(const Credential& c, Done done) override {
    log.push_back("remove " + c.target_name);
    answer([this, c, done = std::move(done)] {
      if (fail) return done("store unavailable (code 1312)");
      entries.erase(c.target_name);
      done(std::nullopt);
    });
  }

  // Deferred mode: lets the oldest held answer through; false when none is held.
  bool answer_next() {
    if (held.empty()) return false;
    auto next = std::move(held.front());
    held.pop_front();
    next();
    return true;
  }

  std::map<std::string, std::vector<std::uint8_t>> entries;
  std::map<std::string, std::string> users;
  std::vector<std::string> log;
  std::deque<std::function<void()>> held;
  bool fail = false;
  bool deferred = false;

 private:
  void answer(std::function<void()> reply) {
    if (deferred) {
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
  bool hand_over(std::string_view title, std::string_view body) override {
    if (refuse) return false;
    show(title, body);
    return true;
  }
  std::vector<std::pair<std::string, std::string>> shown;
  bool refuse = false;  // the system takes no notification
};

}  // namespace ombrix::fakes
