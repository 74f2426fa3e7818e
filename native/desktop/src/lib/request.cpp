/*
 * Serves bundle assets to the web view. answer_request decodes the path, tries candidate asset
 * names through load, types the body and, for HTML, builds its security policy; is_page and
 * mark_stored_session then let the caller tag a page before sending it.
 */
#include "lib/request.hpp"

#include <algorithm>
#include <array>

#include "lib/content_type.hpp"
#include "lib/csp.hpp"
#include "lib/text.hpp"

namespace ombrix {
namespace {

struct Found {
  std::string path;
  std::vector<std::uint8_t> body;
};

// An entry that is missing or does not decompress counts as absent.
std::optional<Found> load(const Bundle& bundle, std::string path) {
  const Asset* asset = find_asset(bundle, path);
  if (!asset) return std::nullopt;
  auto body = brotli_decompress(asset->data);
  if (!body) return std::nullopt;
  return Found{std::move(path), std::move(*body)};
}

}  // namespace

Response answer_request(const Bundle& bundle, std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = percent_decode_utf8(path);
  // The path is expected to start with '/', which substr(1) drops; an empty or "/" path asks for
  // index.html.
  const std::string wanted = decoded.empty() ? "index.html" : decoded.substr(1);

  // For "/chats" the tries are "/chats", "/chats.html", "/chats/index.html" and finally
  // "/index.html", so an unknown path falls back to the page.
  const std::array<std::string, 4> candidates{"/" + wanted, "/" + wanted + ".html",
                                              "/" + wanted + "/index.html", "/index.html"};
  std::optional<Found> found;
  for (const auto& candidate : candidates) {
    if ((found = load(bundle, candidate))) break;
  }

  Response response;
  // Only when even "/index.html" is missing or does not decompress does the answer become 500 with
  // no body.
  if (!found) {
    response.status = 500;
    return response;
  }
  response.content_type = std::string(content_type_for(found->path, found->body));
  if (found->path.ends_with(".html")) {
    const PageHashes* page = find_page_hashes(bundle, found->path);
    // Script hashes shared by the whole bundle come first, then the page's own; style hashes come
    // only from the page.
    std::vector<std::string_view> scripts(bundle.script_hashes.begin(), bundle.script_hashes.end());
    if (page) scripts.insert(scripts.end(), page->scripts.begin(), page->scripts.end());
    response.security_policy = build_policy(
        kBasePolicy, scripts, page ? page->styles : std::span<const std::string_view>{});
  }
  response.served_path = std::move(found->path);
  response.body = std::move(found->body);
  return response;
}

bool is_page(const Response& response) {
  return response.status == 200 && response.served_path.ends_with(".html");
}

void mark_stored_session(Response& page, bool stored) {
  constexpr std::string_view tag = "<html";
  auto& body = page.body;
  const auto at = std::search(body.begin(), body.end(), tag.begin(), tag.end());
  if (at == body.end()) return;
  const std::string_view attribute = stored ? " data-stored-session=\"yes\"" : " data-stored-session=\"no\"";
  // The attribute goes right after the first "<html", so "<html lang=en>" becomes "<html
  // data-stored-session="yes" lang=en>".
  body.insert(at + static_cast<std::ptrdiff_t>(tag.size()), attribute.begin(), attribute.end());
}

}  // namespace ombrix
