/*
 * Decides whether to reload or give up after the web process ends, remembering only the time of
 * the last end.
 */
#include "lib/web_process.hpp"

namespace ombrix {

WebProcessWatch::Decision WebProcessWatch::on_ended(std::string_view reason, Clock::time_point now) {
  // Read before last_end_ is updated: ends at 0 s and 10 s give reload then give_up; ends at 0 s
  // and 40 s reload both times.
  const bool again_at_once = last_end_ && now - *last_end_ < kQuickRepeat;
  last_end_ = now;
  const std::string what = "the page's web process " + std::string(reason);
  if (again_at_once) return {Action::give_up, running_error(what + " again right after a reload")};
  return {Action::reload, "Ombrix: " + what + "; reloading the page"};
}

std::string running_error(std::string_view cause) {
  return "error while running Ombrix: " + std::string(cause);
}

}  // namespace ombrix
