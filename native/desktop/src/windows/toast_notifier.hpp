#pragma once
#include <functional>
#include <optional>
#include <string>

#include "lib/commands.hpp"

namespace ombrix::win {

// Windows toasts under the process's AppUserModelID. show() checks on the calling thread that
// the toast service takes toasts for this sender, then shows the toast on a thread-pool task that
// nothing waits for. A toast that cannot be shown is reported through `log`, once per toast;
// the rest of the host carries on.
class ToastNotifier final : public Notifier {
 public:
  using Log = std::function<void(const std::string& line)>;  // may be called from any thread
  ToastNotifier(std::wstring app_id, Log log) : app_id_(std::move(app_id)), log_(std::move(log)) {}

  void show(std::string_view title, std::string_view body) override;

  // nullopt when the toast service has a notifier for this sender, otherwise what is wrong.
  std::optional<std::string> check_service() const;

 private:
  std::wstring app_id_;
  Log log_;
};

// The toast's XML: a generic toast with the title, the body below it (left out when empty),
// the default sound and the short duration. Both texts are escaped.
std::wstring toast_xml(std::string_view title, std::string_view body);

// Makes the sender known to Windows (display name under the current user's classes), which an
// unpackaged program needs before its toasts are shown.
void register_toast_sender(const std::wstring& app_id, const std::wstring& display_name);

}  // namespace ombrix::win
