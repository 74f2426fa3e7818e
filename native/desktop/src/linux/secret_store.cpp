#include "linux/secret_store.hpp"

#include <libsecret/secret.h>

#include "linux/gobject.hpp"

namespace ombrix::gtk {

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

std::string describe(const GError* error) {
  return std::string("credential store error: ") + (error ? error->message : "unknown");
}

}  // namespace

std::optional<std::string> SecretServiceStore::write(const Credential& credential,
                                                      std::span<const std::uint8_t> secret) {
  static const char empty[] = "";
  const std::unique_ptr<SecretValue, SecretValueUnref> value(secret_value_new(
      secret.empty() ? empty : reinterpret_cast<const gchar*>(secret.data()),
      static_cast<gssize>(secret.size()), "application/octet-stream"));
  GError* raw = nullptr;
  // Storing with the same attributes replaces the existing item: one entry per key.
  secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT,
                                    credential.target_name.c_str(), value.get(), nullptr, &raw,
                                    "target", credential.target_name.c_str(), "user",
                                    credential.user_name.c_str(), nullptr);
  const ErrorPtr error(raw);
  if (error) return describe(error.get());
  return std::nullopt;
}

ReadOutcome SecretServiceStore::read(const Credential& credential) {
  GError* raw = nullptr;
  const std::unique_ptr<SecretValue, SecretValueUnref> value(secret_password_lookup_binary_sync(
      credential_schema(), nullptr, &raw, "target", credential.target_name.c_str(), nullptr));
  const ErrorPtr error(raw);
  ReadOutcome outcome;
  if (error) {
    outcome.kind = ReadOutcome::Kind::failed;
    outcome.error = describe(error.get());
  } else if (!value) {
    outcome.kind = ReadOutcome::Kind::not_found;
  } else {
    gsize length = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
    outcome.kind = ReadOutcome::Kind::found;
    outcome.secret.assign(bytes, bytes + length);
  }
  return outcome;
}

std::optional<std::string> SecretServiceStore::remove(const Credential& credential) {
  GError* raw = nullptr;
  // FALSE without an error means nothing was stored, which is success.
  secret_password_clear_sync(credential_schema(), nullptr, &raw, "target", credential.target_name.c_str(),
                             nullptr);
  const ErrorPtr error(raw);
  if (error) return describe(error.get());
  return std::nullopt;
}

}  // namespace ombrix::gtk
