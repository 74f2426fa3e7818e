// Any request path gets an answer: the page at worst, never a crash or an error status.
#include <cstdlib>
#include <string_view>

#include "lib/request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const ombrix::Response response = ombrix::answer_request(ombrix::embedded_bundle(), path);
  if (response.status != 200 || response.content_type.empty()) std::abort();
  if (response.served_path.ends_with(".html") != response.security_policy.has_value()) std::abort();
  return 0;
}
