#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// What the host does when the web view's content process ends under it: the window would stay
// blank, so the page is reloaded; a process that dies again right after that reload is not
// going to recover, and the host gives up with the start-up failure status.
namespace ombrix {

class WebProcessWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // A second end within this time of the previous one counts as dying again at once.
  static constexpr std::chrono::seconds kQuickRepeat{30};

  enum class Action { reload, give_up };
  struct Decision {
    Action action;
    std::string message;  // one line for standard error
  };

  // `reason` says how the process ended ("crashed", "ran out of memory"…).
  Decision on_ended(std::string_view reason, Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_end_;
};

// The message of a failure that ends the host: "error while running Ombrix: " and the cause.
std::string running_error(std::string_view cause);

}  // namespace ombrix
