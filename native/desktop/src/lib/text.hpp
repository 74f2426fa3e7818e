#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text conversions shared by request answering and the credential store.
namespace ombrix {

// Decodes bytes as UTF-8; every invalid sequence becomes U+FFFD (maximal-subpart rule).
std::string utf8_lossy(std::string_view bytes);

// Text for a notification body, which desktop notification services may read as markup: "&", "<"
// and ">" become entities, so a message is always shown as the words it contains.
std::string escape_markup(std::string_view text);

// `text` without the invisible characters that reorder it: bidirectional embeddings, overrides,
// isolates and marks. A name containing them can show as something else ("invoice\u202Etxt.exe" reads
// "invoiceexe.txt"). Bytes that are not valid UTF-8 are kept as they are.
std::string strip_bidi_controls(std::string_view text);

// Percent-decodes `path` into bytes ("%2e" -> "."), leaving malformed escapes as they are,
// then decodes the bytes with utf8_lossy.
std::string percent_decode_utf8(std::string_view path);

// UTF-8 -> UTF-16 code units; nullopt when `text` is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// UTF-16 code units -> UTF-8; nullopt on an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);

// The secret form of a value: UTF-16 little-endian code units, no terminating zero.
std::vector<std::uint8_t> encode_utf16le(std::u16string_view units);

// Inverse of encode_utf16le; nullopt for an odd byte count or text that is not valid UTF-16.
std::optional<std::string> decode_utf16le_to_utf8(const std::vector<std::uint8_t>& bytes);

}  // namespace ombrix
