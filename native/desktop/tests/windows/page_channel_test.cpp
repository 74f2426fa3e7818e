/*
 * Tests the page channel's plain helpers. request_path keeps only the path after the origin,
 * dropping any query and fragment and leaving percent escapes encoded. message_id reads a numeric
 * id from a page message, or gives null. reply_text turns a CommandResult into reply text that
 * carries that id.
 */
#include <gtest/gtest.h>

#include "windows/page_channel.hpp"

using namespace ombrix;

TEST(PageChannel, RequestPathsDropTheOriginQueryAndFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://ombrix.localhost", "/"},
      {"http://ombrix.localhost/", "/"},
      {"http://ombrix.localhost/?section=chats", "/"},
      {"http://ombrix.localhost/assets/index.js?v=1#x", "/assets/index.js"},
      {"http://ombrix.localhost/icon%2Esvg", "/icon%2Esvg"},  // decoded by answer_request
      {"http://ombrix.localhost#top", "/"},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(win::request_path(uri, "http://ombrix.localhost"), path) << uri;
}

TEST(PageChannel, RepliesCarryTheCallsIdAndTheResultAsJsonText) {
  EXPECT_EQ(win::message_id(R"({"id":7,"command":"notify"})"), 7);
  EXPECT_EQ(win::message_id("not json"), nullptr);
  EXPECT_EQ(win::message_id(R"({"command":"notify"})"), nullptr);
  // The value is itself JSON text, so a string is encoded twice: once as a JSON value and again as
  // a string inside the reply.
  EXPECT_EQ(win::reply_text(7, CommandResult::success("a\"b")), R"({"id":7,"ok":true,"value":"\"a\\\"b\""})");
  EXPECT_EQ(win::reply_text(nullptr, CommandResult::failure("no")), R"({"error":"no","id":null,"ok":false})");
}
