// The Windows bridge's page side for the Node test (page-channel.test.mjs):
//   page_channel_probe scripts   prints {"page": <page script>, "relay": <relay script>, "origin"}
//   page_channel_probe answer    reads one page message a line and prints one host reply a line,
//                                answered by the command table over an in-memory store
#include <iostream>
#include <string>
#include <string_view>

#include "fakes.hpp"
#include "lib/bridge.hpp"
#include "lib/identity.hpp"
#include "windows/page_channel.hpp"

int main(int argc, char** argv) {
  const std::string_view mode = argc == 2 ? argv[1] : "";
  const std::string origin(ombrix::page_source().origin);
  if (mode == "scripts") {
    std::cout << nlohmann::json{{"page", ombrix::page_script()}, {"relay", ombrix::win::relay_script(origin)},
                                {"origin", origin}}
                     .dump();
    return 0;
  }
  if (mode != "answer") {
    std::cerr << "usage: page_channel_probe scripts|answer\n";
    return 2;
  }
  ombrix::fakes::MemoryStore store;
  ombrix::fakes::RecordingNotifier notifier;
  ombrix::CommandHandler handler(store, notifier);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto id = ombrix::win::message_id(line);
    ombrix::handle_bridge_message(handler, line, [&](ombrix::CommandResult result) {
      std::cout << ombrix::win::reply_text(id, result) << '\n';
    });
  }
  return 0;
}
