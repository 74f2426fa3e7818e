#pragma once
#include "lib/commands.hpp"

namespace ombrix::win {

// Generic credentials of the signed-in user in the Windows Credential Manager, one per target
// name, with enterprise persistence so they follow a roaming profile. The system calls are
// short and synchronous, so every completion runs before the call returns.
class CredentialManagerStore final : public CredentialStore {
 public:
  void write(const Credential& credential, std::span<const std::uint8_t> secret, Done done) override;
  void read(const Credential& credential, ReadDone done) override;
  void remove(const Credential& credential, Done done) override;
};

}  // namespace ombrix::win
