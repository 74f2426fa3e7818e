#pragma once
// In-memory stand-ins for the platform services, for unit tests of the command table.
#include <map>
#include <string>
#include <vector>

#include "lib/commands.hpp"

namespace ombrix::fakes {

class MemoryStore final : public CredentialStore {
 public:
  std::optional<std::string> write(const Credential& c, std::span<const std::uint8_t> secret) override {
    ++calls;
    if (fail) return "store unavailable (code 1312)";
    entries[c.target_name] = {secret.begin(), secret.end()};
    users[c.target_name] = c.user_name;
    return std::nullopt;
  }
  ReadOutcome read(const Credential& c) override {
    ++calls;
    if (fail) return {ReadOutcome::Kind::failed, {}, "store unavailable (code 1312)"};
    const auto it = entries.find(c.target_name);
    if (it == entries.end()) return {ReadOutcome::Kind::not_found, {}, {}};
    return {ReadOutcome::Kind::found, it->second, {}};
  }
  std::optional<std::string> remove(const Credential& c) override {
    ++calls;
    if (fail) return "store unavailable (code 1312)";
    entries.erase(c.target_name);
    return std::nullopt;
  }

  std::map<std::string, std::vector<std::uint8_t>> entries;
  std::map<std::string, std::string> users;
  int calls = 0;
  bool fail = false;
};

class RecordingNotifier final : public Notifier {
 public:
  bool show(std::string_view title, std::string_view body) override {
    shown.emplace_back(std::string(title), std::string(body));
    return answer;
  }
  std::vector<std::pair<std::string, std::string>> shown;
  bool answer = true;
};

}  // namespace ombrix::fakes
