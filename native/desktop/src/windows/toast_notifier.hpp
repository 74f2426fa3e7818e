#pragma once
#include <functional>
#include <optional>
#include <string>

#include "lib/commands.hpp"

namespace ombrix::win {

// Windows toasts under a sender's AppUserModelID. hand_over() checks on the calling thread that
// the toast service gives a notifier for this sender and hands the toast to a thread-pool task
// that nothing waits for, which shows it; it answers false when either step fails. Every failure
// is reported through `log`, once per toast; the rest of the host carries on.
class ToastNotifier final : public Notifier {
 public:
  using Log = std::function<void(const std::string& line)>;  // may be called from any thread
  ToastNotifier(std::wstring app_id, Log log) : app_id_(std::move(app_id)), log_(std::move(log)) {}

  void show(std::string_view title, std::string_view body) override;
  bool hand_over(std::string_view title, std::string_view body) override;

  // nullopt when the toast service has a notifier for this sender, otherwise what is wrong.
  std::optional<std::string> check_service() const;

 private:
  std::wstring app_id_;
  Log log_;
};

// The toast's XML: a generic toast with the title, the body below it (left out when empty),
// the default sound and the short duration. Both texts are escaped.
std::wstring toast_xml(std::string_view title, std::string_view body);

// The identity toasts go out under. A released program uses its own application identifier
// (`own`: set on the process and registered for the user). A development build runs from its
// build folder, unregistered, so it uses the identity every Windows has registered for
// Windows PowerShell, the usual default sender of unregistered programs' toasts.
struct ToastSender {
  std::wstring app_id;
  bool own;
};
ToastSender toast_sender(bool development_build, std::wstring_view app_id);
inline constexpr std::wstring_view kSystemToastSender =
    L"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// Makes the sender known to Windows (display name under the current user's classes), which an
// unpackaged program needs before its toasts are shown.
void register_toast_sender(const std::wstring& app_id, const std::wstring& display_name);

}  // namespace ombrix::win
