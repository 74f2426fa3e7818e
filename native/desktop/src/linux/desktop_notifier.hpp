#pragma once
#include <string>

#include "lib/commands.hpp"

namespace ombrix::gtk {

// Desktop notifications through libnotify (org.freedesktop.Notifications on the session bus).
class DesktopNotifier final : public Notifier {
 public:
  explicit DesktopNotifier(std::string app_id);
  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  bool show(std::string_view title, std::string_view body) override;

 private:
  std::string app_id_;
};

}  // namespace ombrix::gtk
