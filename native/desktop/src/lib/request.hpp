#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/bundle.hpp"

namespace ombrix {

struct Response {
  int status = 200;
  std::string served_path;  // the asset that answered, e.g. "/index.html" for "/chats"
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::optional<std::string> security_policy;  // Content-Security-Policy, pages only
};

// Answers a request of the web view on the private origin. `path` is the request path without
// query or fragment, still percent-encoded. Any path that names no asset gets the page.
Response answer_request(const Bundle& bundle, std::string_view path);

// Whether the response is a page (its first script decides between resuming and signing in).
bool is_page(const Response& response);

// The page with its root element telling whether a session token is stored
// (data-stored-session="yes" or "no"), so that it can show the sign-in form or hold it back
// before any script runs. A page without an <html> tag is left as it is.
void mark_stored_session(Response& page, bool stored);

}  // namespace ombrix
