#pragma once
#include <string>
#include <string_view>

#include "lib/commands.hpp"

// The page-to-host message format behind __HOST_BRIDGE__.invoke: the page posts the JSON text
// {"command": string, "args": object}; the host answers with the result as JSON text, or rejects
// with one error text.
namespace ombrix {

// Parses one message and runs its command; `done` gets the answer exactly once, possibly
// before this returns (a malformed message, a bad call) or later (when the store answers).
void handle_bridge_message(CommandHandler& handler, std::string_view message, CommandHandler::Done done);

// The result value as JSON text for the page (invalid UTF-8 is replaced, never thrown on).
std::string encode_result(const nlohmann::json& value);

// The script the host adds to its own page before any page script runs: it defines
// __HOST_BRIDGE__ and the host's Notification, in the top frame only (a backend that also injects
// into subframes gets nothing defined there). It hands calls to the backend's transport as a
// "ombrix:host-call" document event and expects "ombrix:host-reply" back.
std::string_view page_script();

}  // namespace ombrix
