#include "lib/commands.hpp"

#include <deque>

#include "lib/text.hpp"

namespace ombrix {
namespace {

std::optional<std::string> check_key(const std::string& key) {
  if (key.size() > kMaxKeyBytes) {
    return "key is too long: " + std::to_string(key.size()) + " bytes of UTF-8, at most " +
           std::to_string(kMaxKeyBytes) + " allowed";
  }
  return std::nullopt;
}

CommandResult from_store(std::optional<std::string> error) {
  return error ? CommandResult::failure(std::move(*error)) : CommandResult::success(nullptr);
}

}  // namespace

Credential credential_for(std::string_view key) {
  std::string target(key);
  target += '.';
  target += kCredentialService;
  return {std::move(target), std::string(key)};
}

// Secret commands waiting for their turn at the store. Completions hold it by shared pointer,
// so a store that answers after the handler has gone touches nothing that was freed.
struct CommandHandler::Queue {
  using Job = std::function<void(CredentialStore&, std::function<void()> finished)>;

  explicit Queue(CredentialStore& s) : store(&s) {}

  static void pump(const std::shared_ptr<Queue>& queue) {
    if (queue->pumping) return;  // a job that finished synchronously: the loop below goes on
    queue->pumping = true;
    while (!queue->busy && !queue->closed && !queue->waiting.empty()) {
      Job job = std::move(queue->waiting.front());
      queue->waiting.pop_front();
      queue->busy = true;
      job(*queue->store, [queue] {
        queue->busy = false;
        pump(queue);
      });
    }
    queue->pumping = false;
  }

  CredentialStore* store;
  std::deque<Job> waiting;
  bool busy = false;     // a job has started and not finished
  bool pumping = false;  // pump is on the stack
  bool closed = false;   // the handler is gone: start nothing more
};

// Every command names its own operation; a name that is not here is refused.
const std::array<CommandHandler::Command, 4> CommandHandler::kCommands{{
    {"notify", {"title", "body"}, &CommandHandler::notify},
    {"secure_set_token", {"key", "value"}, &CommandHandler::set_token},
    {"secure_get_token", {"key", ""}, &CommandHandler::get_token},
    {"secure_delete_token", {"key", ""}, &CommandHandler::delete_token},
}};

CommandHandler::CommandHandler(CredentialStore& store, Notifier& notifier)
    : notifier_(notifier), queue_(std::make_shared<Queue>(store)) {}

CommandHandler::~CommandHandler() {
  queue_->closed = true;
  queue_->waiting.clear();
}

void CommandHandler::run(std::string_view command, const nlohmann::json& args, Done done) {
  const Command* spec = nullptr;
  for (const auto& candidate : kCommands) {
    if (candidate.name == command) spec = &candidate;
  }
  if (!spec) return done(CommandResult::failure("unknown command: " + std::string(command)));
  if (!args.is_object()) return done(CommandResult::failure("arguments must be an object"));
  std::array<const std::string*, 2> values{};
  std::size_t count = 0;
  for (const auto name : spec->args) {
    if (name.empty()) continue;
    const auto it = args.find(name);
    if (it == args.end()) return done(CommandResult::failure("missing argument: " + std::string(name)));
    if (!it->is_string()) {
      return done(CommandResult::failure("argument " + std::string(name) + " must be a string"));
    }
    values[count++] = &it->get_ref<const std::string&>();
  }
  (this->*spec->operation)(Args(values.data(), count), std::move(done));
}

void CommandHandler::notify(Args args, Done done) {
  // Answered at once: whether the system took it, not whether it was shown in the end.
  done(CommandResult::success(notifier_.hand_over(*args[0], *args[1])));
}

void CommandHandler::set_token(Args args, Done done) {
  const std::string& key = *args[0];
  if (auto error = check_key(key)) return done(CommandResult::failure(std::move(*error)));
  const auto units = utf8_to_utf16(*args[1]);
  if (!units) return done(CommandResult::failure("value is not valid text"));
  if (units->size() > kMaxValueUnits) {
    return done(CommandResult::failure("value is too long: " + std::to_string(units->size()) +
                                       " UTF-16 code units, at most " + std::to_string(kMaxValueUnits) +
                                       " allowed"));
  }
  in_turn([credential = credential_for(key), secret = encode_utf16le(*units), done = std::move(done)](
              CredentialStore& store, std::function<void()> finished) mutable {
    store.write(credential, secret, [done = std::move(done), finished = std::move(finished)](auto error) {
      done(from_store(std::move(error)));
      finished();
    });
  });
}

void CommandHandler::get_token(Args args, Done done) {
  const std::string& key = *args[0];
  if (auto error = check_key(key)) return done(CommandResult::failure(std::move(*error)));
  in_turn([credential = credential_for(key), done = std::move(done)](CredentialStore& store,
                                                                      std::function<void()> finished) mutable {
    store.read(credential, [done = std::move(done), finished = std::move(finished)](ReadOutcome outcome) {
      switch (outcome.kind) {
        case ReadOutcome::Kind::not_found:
          done(CommandResult::success(nullptr));
          break;
        case ReadOutcome::Kind::failed:
          done(CommandResult::failure(std::move(outcome.error)));
          break;
        case ReadOutcome::Kind::found:
          if (auto text = decode_utf16le_to_utf8(outcome.secret)) {
            done(CommandResult::success(std::move(*text)));
          } else {
            done(CommandResult::failure("stored secret is not valid UTF-16 text"));
          }
          break;
      }
      finished();
    });
  });
}

void CommandHandler::delete_token(Args args, Done done) {
  const std::string& key = *args[0];
  if (auto error = check_key(key)) return done(CommandResult::failure(std::move(*error)));
  in_turn([credential = credential_for(key), done = std::move(done)](CredentialStore& store,
                                                                      std::function<void()> finished) mutable {
    store.remove(credential, [done = std::move(done), finished = std::move(finished)](auto error) {
      done(from_store(std::move(error)));
      finished();
    });
  });
}

void CommandHandler::in_turn(std::function<void(CredentialStore&, std::function<void()> finished)> job) {
  queue_->waiting.push_back(std::move(job));
  Queue::pump(queue_);
}

}  // namespace ombrix
