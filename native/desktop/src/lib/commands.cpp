#include "lib/commands.hpp"

#include <array>

#include "lib/text.hpp"

namespace ombrix {
namespace {

struct CommandSpec {
  std::string_view name;
  std::array<std::string_view, 2> args;  // empty names are unused slots
};

constexpr std::array<CommandSpec, 4> kCommands{{
    {"notify", {"title", "body"}},
    {"secure_set_token", {"key", "value"}},
    {"secure_get_token", {"key", ""}},
    {"secure_delete_token", {"key", ""}},
}};

std::optional<std::string> check_key(const std::string& key) {
  if (key.size() > kMaxKeyBytes) {
    return "key is too long: " + std::to_string(key.size()) + " bytes of UTF-8, at most " +
           std::to_string(kMaxKeyBytes) + " allowed";
  }
  return std::nullopt;
}

}  // namespace

Credential credential_for(std::string_view key) {
  std::string target(key);
  target += '.';
  target += kCredentialService;
  return {std::move(target), std::string(key)};
}

CommandResult CommandHandler::run(std::string_view command, const nlohmann::json& args) {
  const CommandSpec* spec = nullptr;
  for (const auto& candidate : kCommands) {
    if (candidate.name == command) spec = &candidate;
  }
  if (!spec) return CommandResult::failure("unknown command: " + std::string(command));
  if (!args.is_object()) return CommandResult::failure("arguments must be an object");
  for (const auto name : spec->args) {
    if (name.empty()) continue;
    const auto it = args.find(name);
    if (it == args.end()) return CommandResult::failure("missing argument: " + std::string(name));
    if (!it->is_string()) {
      return CommandResult::failure("argument " + std::string(name) + " must be a string");
    }
  }

  const auto arg = [&](std::string_view name) -> const std::string& {
    return args.find(name)->get_ref<const std::string&>();
  };
  if (command == "notify") return CommandResult::success(notifier_.show(arg("title"), arg("body")));
  if (command == "secure_set_token") return set_token(arg("key"), arg("value"));
  if (command == "secure_get_token") return get_token(arg("key"));
  return delete_token(arg("key"));
}

CommandResult CommandHandler::set_token(const std::string& key, const std::string& value) {
  if (auto error = check_key(key)) return CommandResult::failure(std::move(*error));
  const auto units = utf8_to_utf16(value);
  if (!units) return CommandResult::failure("value is not valid text");
  if (units->size() > kMaxValueUnits) {
    return CommandResult::failure("value is too long: " + std::to_string(units->size()) +
                                  " UTF-16 code units, at most " + std::to_string(kMaxValueUnits) +
                                  " allowed");
  }
  if (auto error = store_.write(credential_for(key), encode_utf16le(*units))) {
    return CommandResult::failure(std::move(*error));
  }
  return CommandResult::success(nullptr);
}

CommandResult CommandHandler::get_token(const std::string& key) {
  if (auto error = check_key(key)) return CommandResult::failure(std::move(*error));
  auto outcome = store_.read(credential_for(key));
  switch (outcome.kind) {
    case ReadOutcome::Kind::not_found:
      return CommandResult::success(nullptr);
    case ReadOutcome::Kind::failed:
      return CommandResult::failure(std::move(outcome.error));
    case ReadOutcome::Kind::found:
      break;
  }
  auto text = decode_utf16le_to_utf8(outcome.secret);
  if (!text) return CommandResult::failure("stored secret is not valid UTF-16 text");
  return CommandResult::success(std::move(*text));
}

CommandResult CommandHandler::delete_token(const std::string& key) {
  if (auto error = check_key(key)) return CommandResult::failure(std::move(*error));
  if (auto error = store_.remove(credential_for(key))) return CommandResult::failure(std::move(*error));
  return CommandResult::success(nullptr);
}

}  // namespace ombrix
