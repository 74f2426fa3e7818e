// Any message from the page is either answered or rejected with a text; the store only ever
// receives keys and values within the limits.
#include <cstdlib>
#include <string_view>

#include "fakes.hpp"
#include "lib/bridge.hpp"

namespace {

class CheckingStore final : public ombrix::CredentialStore {
 public:
  void write(const ombrix::Credential& c, std::span<const std::uint8_t> secret, Done done) override {
    check(c);
    if (secret.size() > 2 * ombrix::kMaxValueUnits || secret.size() % 2 != 0) std::abort();
    inner.write(c, secret, std::move(done));
  }
  void read(const ombrix::Credential& c, ReadDone done) override {
    check(c);
    inner.read(c, std::move(done));
  }
  void remove(const ombrix::Credential& c, Done done) override {
    check(c);
    inner.remove(c, std::move(done));
  }

  void forget_log() { inner.log.clear(); }

 private:
  static void check(const ombrix::Credential& c) {
    if (c.user_name.size() > ombrix::kMaxKeyBytes) std::abort();
  }
  ombrix::fakes::MemoryStore inner;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CheckingStore store;
  static ombrix::fakes::RecordingNotifier notifier;
  static ombrix::CommandHandler handler(store, notifier);
  notifier.shown.clear();
  store.forget_log();
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  int answers = 0;
  ombrix::handle_bridge_message(handler, message, [&](const ombrix::CommandResult& result) {
    ++answers;
    if (!result.ok && result.error.empty()) std::abort();
    if (result.ok) (void)ombrix::encode_result(result.value);
  });
  if (answers != 1) std::abort();  // this store answers at once: every message is answered once
  return 0;
}
