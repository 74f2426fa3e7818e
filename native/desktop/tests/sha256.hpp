#pragma once
// The CSP source 'sha256-<base64>' of some bytes, computed independently of the bundle tool:
// OpenSSL where the tests run natively, the system's CNG provider on Windows.
#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace ombrix::test_support {

inline std::string csp_sha256(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[32] = {};
#ifdef _WIN32
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  BCryptHash(sha256, nullptr, 0, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()), digest,
             sizeof digest);
  BCryptCloseAlgorithmProvider(sha256, 0);
  char b64[64] = {};
  DWORD n = sizeof b64;
  CryptBinaryToStringA(digest, sizeof digest, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, b64, &n);
  return "'sha256-" + std::string(b64, n) + "'";
#else
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
#endif
}

}  // namespace ombrix::test_support
