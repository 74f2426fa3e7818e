/*
 * Keeps the host's credentials in the Secret Service through libsecret's asynchronous calls. Each
 * public call moves its completion into a heap state whose ownership passes into the libsecret
 * callback and is taken back there. Reading and removing are single calls keyed on the target
 * attribute. Writing is a chain: store under target and user, search every item with that target,
 * then delete all but one copy of the value just written, calling done only after the last delete
 * has finished.
 */
#include "linux/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <vector>

#include "linux/gobject.hpp"

namespace ombrix::gtk {

// Built once on first use and returned by address, so every call shares one schema; the
// zero-initialised remaining attribute slots end the attribute list.
const SecretSchema* credential_schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = "app.Ombrix.desktop";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

namespace {

struct SecretValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct HashTableUnref {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
using TablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

std::string describe(const GError* error) {
  return std::string("credential store error: ") + (error && error->message ? error->message : "unknown");
}

// Hands a completion to a GAsyncReadyCallback and takes it back there, so it is freed however
// the call ends.
template <typename State>
gpointer hand_over(std::unique_ptr<State> state) {
  return state.release();
}
template <typename State>
std::unique_ptr<State> take_back(gpointer data) {
  return std::unique_ptr<State>(static_cast<State*>(data));
}

// Writing: store (replacing the item with the same target and user), then delete every other
// item under the same target, whoever wrote it, so one key is one entry.
struct WriteState {
  Credential credential;
  // A copy of the written bytes, compared with each found item to recognise the one to keep.
  std::vector<std::uint8_t> secret;
  CredentialStore::Done done;
  // Counts deletes still in flight; the callback that brings it to zero frees the state.
  std::size_t deletes_pending = 0;
  // Only the first delete failure is kept and reported.
  std::optional<std::string> delete_error;
};

// Keeps at most one item, through kept shared across the loop: the first with the same user and
// byte-for-byte the same secret. Items with another user, an unreadable secret or different bytes
// return false and count as extras.
bool is_the_written_item(SecretItem* item, const WriteState& state, bool& kept) {
  if (kept) return false;
  const TablePtr attributes(secret_item_get_attributes(item));
  const auto* user = static_cast<const char*>(g_hash_table_lookup(attributes.get(), "user"));
  if (!user || state.credential.user_name != user) return false;
  const ValuePtr value(secret_item_get_secret(item));
  if (!value) return false;
  gsize length = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
  if (length != state.secret.size() || !std::equal(state.secret.begin(), state.secret.end(), bytes)) return false;
  kept = true;  // an identical twin, if any, is deleted like any other extra entry
  return true;
}

void on_extra_deleted(GObject* source, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<WriteState*>(data);
  GError* raw = nullptr;
  secret_item_delete_finish(SECRET_ITEM(source), result, &raw);
  const ErrorPtr error(raw);
  if (error && !state->delete_error) state->delete_error = "stored, but an older entry stayed: " + describe(error.get());
  if (--state->deletes_pending > 0) return;
  const auto owned = take_back<WriteState>(data);
  owned->done(std::move(owned->delete_error));
}

void on_searched_after_write(GObject*, GAsyncResult* result, gpointer data) {
  auto state = take_back<WriteState>(data);
  GError* raw = nullptr;
  // The list and its item references are owned here; each item goes into an ObjectPtr, and only
  // the list cells are freed below.
  GList* items = secret_service_search_finish(nullptr, result, &raw);
  const ErrorPtr error(raw);
  if (error) return state->done("stored, but older entries could not be looked up: " + describe(error.get()));
  std::vector<ObjectPtr<SecretItem>> extras;
  bool kept = false;
  for (GList* it = items; it; it = it->next) {
    ObjectPtr<SecretItem> item(SECRET_ITEM(it->data));
    if (!is_the_written_item(item.get(), *state, kept)) extras.push_back(std::move(item));
  }
  g_list_free(items);
  if (extras.empty()) return state->done(std::nullopt);
  state->deletes_pending = extras.size();
  WriteState* shared = state.release();  // freed by the last on_extra_deleted
  for (const auto& item : extras) secret_item_delete(item.get(), nullptr, &on_extra_deleted, shared);
}

void on_stored(GObject*, GAsyncResult* result, gpointer data) {
  auto state = take_back<WriteState>(data);
  GError* raw = nullptr;
  secret_password_store_finish(result, &raw);
  const ErrorPtr error(raw);
  // A failed store ends the chain: no search is made and no older entry is removed.
  if (error) return state->done(describe(error.get()));
  const TablePtr query(secret_attributes_build(credential_schema(), "target",
                                               state->credential.target_name.c_str(), nullptr));
  // SEARCH_ALL returns every match rather than the first, UNLOCK may prompt to unlock the
  // collection, and LOAD_SECRETS fills each item's secret so that is_the_written_item can compare
  // it.
  secret_service_search(nullptr, credential_schema(), query.get(),
                        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                       SECRET_SEARCH_LOAD_SECRETS),
                        nullptr, &on_searched_after_write, hand_over(std::move(state)));
}

struct ReadState {
  CredentialStore::ReadDone done;
};

void on_looked_up(GObject*, GAsyncResult* result, gpointer data) {
  const auto state = take_back<ReadState>(data);
  GError* raw = nullptr;
  const ValuePtr value(secret_password_lookup_binary_finish(result, &raw));
  const ErrorPtr error(raw);
  ReadOutcome outcome;
  // An error is failed, a null value without an error is not_found, and any value, even an empty
  // one, is found.
  if (error) {
    outcome.kind = ReadOutcome::Kind::failed;
    outcome.error = describe(error.get());
  } else if (!value) {
    outcome.kind = ReadOutcome::Kind::not_found;
  } else {
    gsize length = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
    outcome.kind = ReadOutcome::Kind::found;
    if (bytes) outcome.secret.assign(bytes, bytes + length);
  }
  state->done(std::move(outcome));
}

struct RemoveState {
  CredentialStore::Done done;
};

void on_cleared(GObject*, GAsyncResult* result, gpointer data) {
  const auto state = take_back<RemoveState>(data);
  GError* raw = nullptr;
  // FALSE without an error means nothing was stored, which is success.
  secret_password_clear_finish(result, &raw);
  const ErrorPtr error(raw);
  state->done(error ? std::optional<std::string>(describe(error.get())) : std::nullopt);
}

}  // namespace

// An empty span gets a valid empty buffer, so secret_value_new is never given a null pointer. The
// state keeps its own copy of the credential and the bytes, because the chain outlives the
// caller's span.
void SecretServiceStore::write(const Credential& credential, std::span<const std::uint8_t> secret, Done done) {
  static const char empty[] = "";
  const ValuePtr value(secret_value_new(secret.empty() ? empty : reinterpret_cast<const gchar*>(secret.data()),
                                        static_cast<gssize>(secret.size()), "application/octet-stream"));
  auto state = std::make_unique<WriteState>(
      WriteState{credential, {secret.begin(), secret.end()}, std::move(done), 0, std::nullopt});
  secret_password_store_binary(credential_schema(), SECRET_COLLECTION_DEFAULT, credential.target_name.c_str(),
                               value.get(), nullptr, &on_stored, hand_over(std::move(state)), "target",
                               credential.target_name.c_str(), "user", credential.user_name.c_str(), nullptr);
}

// Looks up by target alone, so an item written under any user name can answer.
void SecretServiceStore::read(const Credential& credential, ReadDone done) {
  secret_password_lookup(credential_schema(), nullptr, &on_looked_up,
                         hand_over(std::make_unique<ReadState>(ReadState{std::move(done)})), "target",
                         credential.target_name.c_str(), nullptr);
}

void SecretServiceStore::remove(const Credential& credential, Done done) {
  // Every item under the target name goes, whoever wrote it.
  secret_password_clear(credential_schema(), nullptr, &on_cleared,
                        hand_over(std::make_unique<RemoveState>(RemoveState{std::move(done)})), "target",
                        credential.target_name.c_str(), nullptr);
}

}  // namespace ombrix::gtk
