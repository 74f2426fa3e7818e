#pragma once
#include <libsecret/secret.h>

#include "lib/commands.hpp"

namespace ombrix::gtk {

// Credentials in the Secret Service (GNOME Keyring, KWallet…) through libsecret: one item per
// target name in the default collection, labelled with the target name, secret stored as bytes.
class SecretServiceStore final : public CredentialStore {
 public:
  std::optional<std::string> write(const Credential& credential,
                                   std::span<const std::uint8_t> secret) override;
  ReadOutcome read(const Credential& credential) override;
  std::optional<std::string> remove(const Credential& credential) override;
};

// The schema of the host's items (attributes "target" and "user").
const SecretSchema* credential_schema();

}  // namespace ombrix::gtk
