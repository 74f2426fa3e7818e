#pragma once
#include <span>
#include <string>
#include <string_view>

namespace ombrix {

// The security policy every page gets before hashes are added.
inline constexpr std::string_view kBasePolicy =
    "default-src 'self'; img-src 'self' data: blob: http: https:; "
    "media-src 'self' data: blob: http: https:; connect-src 'self' http: https: ws: wss:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'";

// Appends `script_hashes` to script-src and `style_hashes` to style-src of `policy`
// (after the sources already there); other directives are kept as they are.
std::string build_policy(std::string_view policy, std::span<const std::string_view> script_hashes,
                         std::span<const std::string_view> style_hashes);

}  // namespace ombrix
