/*
 * Shows Windows toasts and registers the sender identity they go out under. The notifier first
 * asks, on the calling thread, whether the toast service gives a notifier for its AppUserModelID.
 * It then hands a heap job holding the sender, the escaped XML and the log to the thread pool. The
 * pool task joins the multithreaded apartment and builds the notifier again. It loads the XML into
 * a Windows Runtime XmlDocument, wraps it in a toast and shows it, and the first failing step's
 * message goes to the log.
 */
#include "windows/toast_notifier.hpp"

#include <windows.h>
#include <roapi.h>

#include <memory>

#include "windows/com.hpp"
#include "windows/toast_abi.hpp"
#include "windows/wide.hpp"

namespace ombrix::win {
namespace {

// Owns an HSTRING made from an explicit length, so the text needs no terminator. If creation
// fails, the string stays null.
class HString {
 public:
  explicit HString(std::wstring_view text) {
    if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &value_))) value_ = nullptr;
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() { WindowsDeleteString(value_); }
  HSTRING get() const { return value_; }

 private:
  HSTRING value_ = nullptr;
};

// Joins the calling thread to the multithreaded apartment for the life of this object, unless
// it already belongs to an apartment.
class Apartment {
 public:
  // S_FALSE (already multithreaded) also counts as joined and is balanced by CoUninitialize. A
  // thread already in a single-threaded apartment fails here, so it is neither joined nor
  // uninitialised.
  Apartment() : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment() {
    if (joined_) CoUninitialize();
  }

 private:
  bool joined_;
};

// Either the notifier is set, or error says why it is not.
struct Outcome {
  ComPtr<abi::IToastNotifier> notifier;
  std::string error;
};

// Gets the manager's statics from its activation factory, then asks it for a notifier bound to
// app_id. It returns the first failure's description.
Outcome make_notifier(const std::wstring& app_id) {
  const HString manager_class(L"Windows.UI.Notifications.ToastNotificationManager");
  ComPtr<abi::IToastNotificationManagerStatics> manager;
  HRESULT hr = RoGetActivationFactory(manager_class.get(), abi::kToastNotificationManagerStatics, manager.put_void());
  if (FAILED(hr)) return {{}, describe_hresult("toast notifications are unavailable: no toast notification manager", hr)};
  const HString id(app_id);
  Outcome out;
  hr = manager->CreateToastNotifierWithId(id.get(), out.notifier.put());
  if (FAILED(hr)) return {{}, describe_hresult("toast notifications are unavailable for this sender", hr)};
  return out;
}

// Runs the steps in this order: notifier, XML document, loaded XML, toast factory, toast, Show. It
// returns nullopt once Show succeeds, otherwise the message of the first step that failed.
std::optional<std::string> show_toast(const std::wstring& app_id, const std::wstring& xml) {
  Outcome made = make_notifier(app_id);
  if (!made.notifier) return made.error;

  const HString document_class(L"Windows.Data.Xml.Dom.XmlDocument");
  ComPtr<IInspectable> document;
  HRESULT hr = RoActivateInstance(document_class.get(), document.put());
  if (FAILED(hr)) return describe_hresult("the toast could not be shown: no XML document", hr);
  // Both interfaces are queried on the same object. IXmlDocumentIO loads the text, and
  // IXmlDocument is what the factory takes.
  const auto io = document.query<abi::IXmlDocumentIO>(abi::kXmlDocumentIO);
  const auto content = document.query<abi::IXmlDocument>(abi::kXmlDocument);
  if (!io || !content) return std::string("the toast could not be shown: the XML document lacks its interfaces");
  const HString text(xml);
  hr = io->LoadXml(text.get());
  if (FAILED(hr)) return describe_hresult("the toast could not be shown: its XML was refused", hr);

  const HString toast_class(L"Windows.UI.Notifications.ToastNotification");
  ComPtr<abi::IToastNotificationFactory> factory;
  hr = RoGetActivationFactory(toast_class.get(), abi::kToastNotificationFactory, factory.put_void());
  if (FAILED(hr)) return describe_hresult("the toast could not be shown: no toast factory", hr);
  ComPtr<abi::IToastNotification> toast;
  hr = factory->CreateToastNotification(content.get(), toast.put());
  if (FAILED(hr)) return describe_hresult("the toast could not be shown", hr);
  hr = made.notifier->Show(toast.get());
  if (FAILED(hr)) return describe_hresult("the toast could not be shown", hr);
  return std::nullopt;
}

// Holds its own copies, so the pool task does not depend on the ToastNotifier that queued it.
struct ToastJob {
  std::wstring app_id;
  std::wstring xml;
  ToastNotifier::Log log;
};

void CALLBACK run_toast_job(PTP_CALLBACK_INSTANCE, void* context) {
  // Takes back the ownership that hand_over released, so the job is deleted when the task returns.
  const std::unique_ptr<ToastJob> job(static_cast<ToastJob*>(context));
  const Apartment apartment;
  if (auto error = show_toast(job->app_id, job->xml)) job->log(*error);
}

void append_escaped(std::wstring& out, std::string_view text) {
  // If the text cannot be widened, it is replaced as a whole by a single U+FFFD.
  const std::wstring wide = widen(text).value_or(L"\uFFFD");
  for (const wchar_t c : wide) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default:
        // XML 1.0 has no place for other control characters.
        if (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') break;
        out += c;
    }
  }
}

}  // namespace

// For example, title "A & B" with an empty body gives a single <text>A &amp; B</text> element
// inside the binding.
std::wstring toast_xml(std::string_view title, std::string_view body) {
  std::wstring xml = L"<toast duration=\"short\"><visual><binding template=\"ToastGeneric\"><text>";
  append_escaped(xml, title);
  xml += L"</text>";
  if (!body.empty()) {
    xml += L"<text>";
    append_escaped(xml, body);
    xml += L"</text>";
  }
  xml += L"</binding></visual><audio src=\"ms-winsoundevent:Notification.Default\"/></toast>";
  return xml;
}

std::optional<std::string> ToastNotifier::check_service() const {
  // Joins an apartment for this check only, because the calling thread may belong to none. The
  // notifier made here is discarded.
  const Apartment apartment;
  Outcome made = make_notifier(app_id_);
  if (made.notifier) return std::nullopt;
  return made.error;
}

// The success flag is dropped, since every failure has already been logged.
void ToastNotifier::show(std::string_view title, std::string_view body) { hand_over(title, body); }

bool ToastNotifier::hand_over(std::string_view title, std::string_view body) {
  // A missing sender is reported here, on the caller's thread, before any job is queued.
  if (auto error = check_service()) {
    log_(*error);
    return false;
  }
  auto job = std::make_unique<ToastJob>(ToastJob{app_id_, toast_xml(title, body), log_});
  // If submission fails, the unique_ptr still owns the job and frees it.
  if (!TrySubmitThreadpoolCallback(&run_toast_job, job.get(), nullptr)) {
    log_(describe_error("the toast could not be handed to a background task", GetLastError()));
    return false;
  }
  job.release();  // run_toast_job owns it now
  return true;
}

ToastSender toast_sender(bool development_build, std::wstring_view app_id) {
  // A development build borrows the system sender and is not registered. Any other build uses its
  // own identifier.
  if (development_build) return {std::wstring(kSystemToastSender), false};
  return {std::wstring(app_id), true};
}

void register_toast_sender(const std::wstring& app_id, const std::wstring& display_name) {
  const std::wstring key = L"Software\\Classes\\AppUserModelId\\" + app_id;
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS) {
    return;  // toasts then fail with their own message
  }
  RegSetValueExW(handle, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(display_name.c_str()),
                 static_cast<DWORD>((display_name.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

}  // namespace ombrix::win
