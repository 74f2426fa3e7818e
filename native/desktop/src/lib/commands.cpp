#include "lib/commands.hpp"

#include <algorithm>
#include <deque>
#include <utility>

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

namespace {

// The session token read at launch and those waiting for its answer. The page's first read takes
// it; a write or delete of the key makes it stale, for the page's read and for the hint alike.
struct TokenPrefetch {
  std::string target_name;
  std::optional<ReadOutcome> outcome;  // set once the read has answered
  bool taken = false;                  // the page's read has used it
  bool stale = false;                  // written or deleted since
  std::vector<std::function<void(std::optional<bool>)>> waiting;
};

}  // namespace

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
  std::optional<TokenPrefetch> prefetch;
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
  in_turn([queue = std::weak_ptr<Queue>(queue_), credential = credential_for(key), secret = encode_utf16le(*units),
           done = std::move(done)](CredentialStore& store, std::function<void()> finished) mutable {
    forget_prefetch(queue, credential);
    store.write(credential, secret, [done = std::move(done), finished = std::move(finished)](auto error) {
      done(from_store(std::move(error)));
      finished();
    });
  });
}

namespace {

// The answer to the page for one read of the store.
CommandResult read_result(ReadOutcome outcome) {
  switch (outcome.kind) {
    case ReadOutcome::Kind::not_found:
      return CommandResult::success(nullptr);
    case ReadOutcome::Kind::failed:
      return CommandResult::failure(std::move(outcome.error));
    case ReadOutcome::Kind::found:
      break;
  }
  if (auto text = decode_utf16le_to_utf8(outcome.secret)) return CommandResult::success(std::move(*text));
  return CommandResult::failure("stored secret is not valid UTF-16 text");
}

std::optional<bool> stored_hint(const ReadOutcome& outcome) {
  if (outcome.kind == ReadOutcome::Kind::failed) return std::nullopt;
  return outcome.kind == ReadOutcome::Kind::found;
}

}  // namespace

void CommandHandler::get_token(Args args, Done done) {
  const std::string& key = *args[0];
  if (auto error = check_key(key)) return done(CommandResult::failure(std::move(*error)));
  in_turn([queue = std::weak_ptr<Queue>(queue_), credential = credential_for(key), done = std::move(done)](
              CredentialStore& store, std::function<void()> finished) mutable {
    // Its turn comes after the prefetch (queued first) has answered and after any write or delete before it.
    const auto shared = queue.lock();
    auto* prefetch = shared && shared->prefetch ? &*shared->prefetch : nullptr;
    if (prefetch && prefetch->target_name == credential.target_name && !prefetch->taken && !prefetch->stale &&
        prefetch->outcome) {
      prefetch->taken = true;
      done(read_result(*prefetch->outcome));
      // Only whether one is stored is kept for the hint; the token itself goes.
      std::fill(prefetch->outcome->secret.begin(), prefetch->outcome->secret.end(), std::uint8_t{0});
      prefetch->outcome->secret.clear();
      return finished();
    }
    store.read(credential, [done = std::move(done), finished = std::move(finished)](ReadOutcome outcome) {
      done(read_result(std::move(outcome)));
      finished();
    });
  });
}

void CommandHandler::prefetch_token(std::string_view key) {
  if (queue_->prefetch || check_key(std::string(key))) return;
  queue_->prefetch.emplace();
  queue_->prefetch->target_name = credential_for(key).target_name;
  in_turn([queue = std::weak_ptr<Queue>(queue_), credential = credential_for(key)](
              CredentialStore& store, std::function<void()> finished) {
    store.read(credential, [queue, finished = std::move(finished)](ReadOutcome outcome) {
      if (const auto shared = queue.lock()) {
        auto& prefetch = *shared->prefetch;
        const auto hint = stored_hint(outcome);
        prefetch.outcome = std::move(outcome);
        for (auto& waiting : std::exchange(prefetch.waiting, {})) waiting(hint);
      }
      finished();
    });
  });
}

void CommandHandler::forget_prefetch(const std::weak_ptr<Queue>& queue, const Credential& credential) {
  const auto shared = queue.lock();
  if (shared && shared->prefetch && shared->prefetch->target_name == credential.target_name) shared->prefetch->stale = true;
}

void CommandHandler::when_prefetched(std::function<void(std::optional<bool>)> done) {
  auto& prefetch = queue_->prefetch;
  if (!prefetch || prefetch->stale) return done(std::nullopt);
  if (prefetch->outcome) return done(stored_hint(*prefetch->outcome));
  prefetch->waiting.push_back(std::move(done));
}

void CommandHandler::delete_token(Args args, Done done) {
  const std::string& key = *args[0];
  if (auto error = check_key(key)) return done(CommandResult::failure(std::move(*error)));
  in_turn([queue = std::weak_ptr<Queue>(queue_), credential = credential_for(key), done = std::move(done)](
              CredentialStore& store, std::function<void()> finished) mutable {
    forget_prefetch(queue, credential);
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
