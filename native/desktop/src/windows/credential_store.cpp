/*
 * Stores, reads and deletes secrets as generic Credential Manager entries keyed by the
 * credential's target name. Each operation first runs names_for, which widens and checks the
 * names, and reports a refusal through the same completion as a system failure. failure turns
 * Win32 error codes into messages, with its own text for a session without a store. write hands
 * the system pointers into the widened names, the comment buffer and the caller's span for the
 * length of CredWriteW. read copies the blob into a vector and wipes the system's buffer before
 * freeing it.
 */
#include "windows/credential_store.hpp"

#include <windows.h>
#include <wincred.h>

#include <memory>

#include "windows/wide.hpp"

namespace ombrix::win {
namespace {

constexpr wchar_t kComment[] = L"Ombrix desktop host 1.0.0";
// The system's bound on a secret (CRED_MAX_CREDENTIAL_BLOB_SIZE, which older headers give as 512).
constexpr std::size_t kMaxBlobBytes = 5 * 512;

// The target and user names as the system wants them. A name holding U+0000 would be cut
// short by the system and address another entry, so it is refused.
struct Names {
  std::wstring target;
  std::wstring user;
};

// Fills names only when every check passes and then returns nullopt; otherwise it returns the
// first failing check's message and leaves names as it was. If widen gives no value for either
// name, the message is the invalid-text one.
std::optional<std::string> names_for(const Credential& credential, Names& names) {
  auto target = widen(credential.target_name);
  auto user = widen(credential.user_name);
  if (!target || !user) return "key is not valid text";
  // The lookups pass the target as a C string, which would stop at the first U+0000.
  if (target->find(L'\0') != std::wstring::npos) return "key must not contain the character U+0000";
  if (user->size() > CRED_MAX_USERNAME_LENGTH) {
    return "key is too long for the Credential Manager: at most " + std::to_string(CRED_MAX_USERNAME_LENGTH) +
           " characters";
  }
  if (target->size() > CRED_MAX_GENERIC_TARGET_NAME_LENGTH) return "target name is too long";
  names = {std::move(*target), std::move(*user)};
  return std::nullopt;
}

std::string failure(std::string_view call, DWORD code) {
  if (code == ERROR_NO_SUCH_LOGON_SESSION) {
    return std::string(call) + ": the logon session has no credential store (ERROR_NO_SUCH_LOGON_SESSION)";
  }
  return describe_error(call, code);
}

}  // namespace

void CredentialManagerStore::write(const Credential& credential, std::span<const std::uint8_t> secret, Done done) {
  Names names;
  if (auto error = names_for(credential, names)) return done(std::move(error));
  // A secret exactly kMaxBlobBytes long is accepted; one byte more is refused before CredWriteW is
  // called.
  if (secret.size() > kMaxBlobBytes) {
    return done("value is too large for the Credential Manager: " + std::to_string(secret.size()) +
                " bytes, at most " + std::to_string(kMaxBlobBytes));
  }
  // Copied into a mutable string because CREDENTIALW takes non-const pointers; it has to live
  // until CredWriteW returns.
  std::wstring comment(kComment);
  CREDENTIALW entry{};
  entry.Type = CRED_TYPE_GENERIC;
  entry.TargetName = names.target.data();
  entry.UserName = names.user.data();
  entry.Comment = comment.data();
  entry.Persist = CRED_PERSIST_ENTERPRISE;
  entry.CredentialBlobSize = static_cast<DWORD>(secret.size());
  // The system only reads the blob.
  entry.CredentialBlob = const_cast<LPBYTE>(secret.data());
  if (!CredWriteW(&entry, 0)) return done(failure("CredWriteW", GetLastError()));
  done(std::nullopt);
}

void CredentialManagerStore::read(const Credential& credential, ReadDone done) {
  Names names;
  if (auto error = names_for(credential, names)) {
    return done({ReadOutcome::Kind::failed, {}, std::move(*error)});
  }
  PCREDENTIALW raw = nullptr;
  // The lookup uses the target name and type alone; the user name is checked by names_for but not
  // passed here.
  if (!CredReadW(names.target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
    const DWORD code = GetLastError();
    // A missing entry is its own outcome rather than a failure, so callers can tell an absent
    // secret from a broken store.
    if (code == ERROR_NOT_FOUND) return done({ReadOutcome::Kind::not_found, {}, {}});
    return done({ReadOutcome::Kind::failed, {}, failure("CredReadW", code)});
  }
  // The system's copy of the secret is wiped before it goes back to the heap.
  const auto wipe_and_free = [](CREDENTIALW* entry) {
    if (entry->CredentialBlob) SecureZeroMemory(entry->CredentialBlob, entry->CredentialBlobSize);
    CredFree(entry);
  };
  // Owning the entry here makes wipe_and_free run after the copy below, even if allocating the
  // vector throws.
  const std::unique_ptr<CREDENTIALW, decltype(wipe_and_free)> entry(raw, wipe_and_free);
  const std::uint8_t* blob = entry->CredentialBlob;
  std::vector<std::uint8_t> secret(blob, blob + entry->CredentialBlobSize);
  done({ReadOutcome::Kind::found, std::move(secret), {}});
}

void CredentialManagerStore::remove(const Credential& credential, Done done) {
  Names names;
  if (auto error = names_for(credential, names)) return done(std::move(error));
  if (!CredDeleteW(names.target.c_str(), CRED_TYPE_GENERIC, 0)) {
    const DWORD code = GetLastError();
    // Deleting an entry that does not exist counts as success, so removing twice gives the same
    // result.
    if (code != ERROR_NOT_FOUND) return done(failure("CredDeleteW", code));
  }
  done(std::nullopt);
}

}  // namespace ombrix::win
