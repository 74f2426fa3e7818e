/*
 * Rebuilds a semicolon-separated policy directive by directive: each is trimmed, empty ones are
 * dropped, hash sources are appended to script-src and style-src, and the rest are rejoined with
 * "; ".
 */
#include "lib/csp.hpp"

#include <vector>

namespace ombrix {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

void append_sources(std::string& directive, std::span<const std::string_view> sources) {
  for (const auto source : sources) {
    directive += ' ';
    directive += source;
  }
}

}  // namespace

std::string build_policy(std::string_view policy, std::span<const std::string_view> script_hashes,
                         std::span<const std::string_view> style_hashes) {
  std::string out;
  std::size_t start = 0;
  // Using <= lets the last directive, which has no trailing ';', be read: find gives npos, end
  // clamps to the size, and start then moves past it to end the loop.
  while (start <= policy.size()) {
    const auto end = std::min(policy.find(';', start), policy.size());
    std::string directive(trim(policy.substr(start, end - start)));
    start = end + 1;
    if (directive.empty()) continue;
    // The name runs to the first space, or is the whole directive when it has none.
    const auto name = std::string_view(directive).substr(0, directive.find(' '));
    if (name == "script-src") append_sources(directive, script_hashes);
    if (name == "style-src") append_sources(directive, style_hashes);
    if (!out.empty()) out += "; ";
    out += directive;
  }
  return out;
}

}  // namespace ombrix
