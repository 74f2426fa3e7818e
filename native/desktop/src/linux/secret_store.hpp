#pragma once
#include <libsecret/secret.h>

#include "lib/commands.hpp"

namespace ombrix::gtk {

// Credentials in the Secret Service (GNOME Keyring, KWallet…) through libsecret's asynchronous
// calls, so a slow or stuck keyring never blocks the window: one item per target name in the
// default collection, labelled with the target name, secret stored as bytes. The completions
// run on the thread whose main context was current at the call (the window's thread) and
// hold no reference to this object.
class SecretServiceStore final : public CredentialStore {
 public:
  void write(const Credential& credential, std::span<const std::uint8_t> secret, Done done) override;
  void read(const Credential& credential, ReadDone done) override;
  void remove(const Credential& credential, Done done) override;
};

// The schema of the host's items (attributes "target" and "user").
const SecretSchema* credential_schema();

}  // namespace ombrix::gtk
