#pragma once
#include <string>

#include "lib/commands.hpp"

namespace ombrix::gtk {

// Desktop notifications: an asynchronous Notify call to org.freedesktop.Notifications on the
// session bus, sent under the application identifier (as its name, icon and desktop entry).
// show() returns as soon as the call is on its way; a service that is missing, fails or never
// answers only costs a line on standard error, never the window's time.
class DesktopNotifier final : public Notifier {
 public:
  explicit DesktopNotifier(std::string app_id) : app_id_(std::move(app_id)) {}

  void show(std::string_view title, std::string_view body) override;

 private:
  std::string app_id_;
};

}  // namespace ombrix::gtk
