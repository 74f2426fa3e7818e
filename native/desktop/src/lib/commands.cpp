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

void CommandHandler::run(std::string_view command, const nlohmann::json& args,
                         std::function<void(CommandResult)> done) {
  const CommandSpec* spec = nullptr;
  for (const auto& candidate : kCommands) {
    if (candidate.name == command) spec = &candidate;
  }
  if (!spec) return done(CommandResult::failure("unknown command: " + std::string(command)));
  if (!args.is_object()) return done(CommandResult::failure("arguments must be an object"));
  for (const auto name : spec->args) {
    if (name.empty()) continue;
    const auto it = args.find(name);
    if (it == args.end()) return done(CommandResult::failure("missing argument: " + std::string(name)));
    if (!it->is_string()) {
      return done(CommandResult::failure("argument " + std::string(name) + " must be a string"));
    }
  }

  const auto arg = [&](std::string_view name) -> const std::string& {
    return args.find(name)->get_ref<const std::string&>();
  };
  if (command == "notify") {
    // Handed over at once; the backend reports a toast it cannot show.
    notifier_.show(arg("title"), arg("body"));
    return done(CommandResult::success(true));
  }
  if (command == "secure_set_token") return set_token(arg("key"), arg("value"), std::move(done));
  if (command == "secure_get_token") return get_token(arg("key"), std::move(done));
  delete_token(arg("key"), std::move(done));
}

void CommandHandler::set_token(const std::string& key, const std::string& value, Done done) {
  if (auto error = check_key(key)) return done(CommandResult::failure(std::move(*error)));
  const auto units = utf8_to_utf16(value);
  if (!units) return done(CommandResult::failure("value is not valid text"));
  if (units->size() > kMaxValueUnits) {
    return done(CommandResult::failure("value is too long: " + std::to_string(units->size()) +
                                       " UTF-16 code units, at most " + std::to_string(kMaxValueUnits) +
                                       " allowed"));
  }
  store_.write(credential_for(key), encode_utf16le(*units), [done = std::move(done)](std::optional<std::string> error) {
    done(error ? CommandResult::failure(std::move(*error)) : CommandResult::success(nullptr));
  });
}

void CommandHandler::get_token(const std::string& key, Done done) {
  if (auto error = check_key(key)) return done(CommandResult::failure(std::move(*error)));
  store_.read(credential_for(key), [done = std::move(done)](ReadOutcome outcome) {
    switch (outcome.kind) {
      case ReadOutcome::Kind::not_found:
        return done(CommandResult::success(nullptr));
      case ReadOutcome::Kind::failed:
        return done(CommandResult::failure(std::move(outcome.error)));
      case ReadOutcome::Kind::found:
        break;
    }
    auto text = decode_utf16le_to_utf8(outcome.secret);
    if (!text) return done(CommandResult::failure("stored secret is not valid UTF-16 text"));
    done(CommandResult::success(std::move(*text)));
  });
}

void CommandHandler::delete_token(const std::string& key, Done done) {
  if (auto error = check_key(key)) return done(CommandResult::failure(std::move(*error)));
  store_.remove(credential_for(key), [done = std::move(done)](std::optional<std::string> error) {
    done(error ? CommandResult::failure(std::move(*error)) : CommandResult::success(nullptr));
  });
}

}  // namespace ombrix
