#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace ombrix {

// The content type of a served asset: ".svg" by name, then the body's leading signature
// (PNG, JPEG, GIF, WebP, WOFF/WOFF2, WebAssembly), then the extension table; an unknown
// extension gives "text/html" and no extension "application/octet-stream".
std::string_view content_type_for(std::string_view served_path, std::span<const std::uint8_t> body);

}  // namespace ombrix
