#include "linux/desktop_notifier.hpp"

#include <libnotify/notify.h>

#include "linux/gobject.hpp"

namespace ombrix::gtk {

DesktopNotifier::DesktopNotifier(std::string app_id) : app_id_(std::move(app_id)) {
  if (!notify_is_initted()) notify_init(app_id_.c_str());
}

DesktopNotifier::~DesktopNotifier() {
  if (notify_is_initted()) notify_uninit();
}

bool DesktopNotifier::show(std::string_view title, std::string_view body) {
  if (!notify_is_initted() && !notify_init(app_id_.c_str())) return false;
  const std::string summary(title);
  const std::string text(body);
  // An empty body shows the title alone.
  const ObjectPtr<NotifyNotification> notification(
      notify_notification_new(summary.c_str(), text.empty() ? nullptr : text.c_str(), nullptr));
  notify_notification_set_hint(notification.get(), "desktop-entry",
                               g_variant_new_string(app_id_.c_str()));
  GError* raw = nullptr;
  const bool shown = notify_notification_show(notification.get(), &raw);
  const ErrorPtr error(raw);
  return shown && !error;
}

}  // namespace ombrix::gtk
