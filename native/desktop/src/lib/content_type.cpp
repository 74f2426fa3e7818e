/*
 * Picks a MIME type for a served asset by trying, in order, an ".svg" name, a leading byte
 * signature in the body, and a lowercase extension lookup. sniff checks fixed signatures through
 * starts_with; content_type_for then falls back to a small table, with one default for a name
 * without a dot and another for an unknown extension.
 */
#include "lib/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

namespace ombrix {
namespace {

bool starts_with(std::span<const std::uint8_t> body, std::string_view magic, std::size_t at = 0) {
  // The size check keeps the comparison inside the body, so a body shorter than `at` plus the
  // signature never matches and an empty body falls through to the extension.
  if (body.size() < at + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

std::optional<std::string_view> sniff(std::span<const std::uint8_t> body) {
  using namespace std::string_view_literals;
  if (starts_with(body, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with(body, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with(body, "GIF87a"sv) || starts_with(body, "GIF89a"sv)) return "image/gif";
  // Both tags must be present, the second at offset 8, so a body with only the first tag is not
  // taken for WebP.
  if (starts_with(body, "RIFF"sv) && starts_with(body, "WEBP"sv, 8)) return "image/webp";
  if (starts_with(body, "wOFF"sv)) return "font/woff";
  if (starts_with(body, "wOF2"sv)) return "font/woff2";
  if (starts_with(body, "\0asm"sv)) return "application/wasm";
  return std::nullopt;
}

}  // namespace

std::string_view content_type_for(std::string_view served_path, std::span<const std::uint8_t> body) {
  if (served_path.ends_with(".svg")) return "image/svg+xml";
  if (const auto sniffed = sniff(body)) return *sniffed;

  // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the name; "/a.b/c"
  // gives "c", which has no dot.
  const auto name = served_path.substr(served_path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Lowered so that "/app.JS" matches "js" in the table.
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> table{{
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"ico", "image/vnd.microsoft.icon"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& [e, type] : table) {
    if (ext == e) return type;
  }
  return "text/html";
}

}  // namespace ombrix
