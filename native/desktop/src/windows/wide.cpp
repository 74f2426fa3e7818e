/*
 * Converts between UTF-8 and the UTF-16 wide strings of the Windows API on top of the shared text
 * helpers. It also formats Win32 error codes and HRESULTs together with the system's message text.
 */
#include "windows/wide.hpp"

#include <cstdio>
#include <memory>

#include "lib/text.hpp"

namespace ombrix::win {

std::optional<std::wstring> widen(std::string_view text) {
  const auto units = utf8_to_utf16(text);
  if (!units) return std::nullopt;
  // Each char16_t is copied into a wchar_t, which holds one UTF-16 unit on Windows.
  return std::wstring(units->begin(), units->end());
}

std::string narrow(std::wstring_view text) {
  const std::u16string units(text.begin(), text.end());
  // Valid text is converted in one pass. Otherwise each unit is converted on its own, and any unit
  // that fails alone gets the replacement bytes.
  if (auto utf8 = utf16_to_utf8(units)) return *utf8;
  std::string out;
  for (const char16_t unit : units) {
    const auto one = utf16_to_utf8(std::u16string_view(&unit, 1));
    out += one ? *one : "\xEF\xBF\xBD";
  }
  return out;
}

namespace {

std::string system_message(DWORD code) {
  wchar_t* raw = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(raw, &LocalFree);
  if (length == 0 || !raw) return {};
  std::wstring_view text(raw, length);
  // Trailing line breaks, spaces and dots are trimmed so the message fits inside "what: message
  // (error N)".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
    text.remove_suffix(1);
  }
  return narrow(text);
}

}  // namespace

std::string describe_error(std::string_view what, DWORD code) {
  std::string out(what);
  const std::string message = system_message(code);
  out += ": ";
  out += message.empty() ? "system error" : message;
  out += " (error " + std::to_string(code) + ")";
  return out;
}

std::string describe_hresult(std::string_view what, HRESULT hr) {
  char code[16];
  // Prints eight upper-case hex digits; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), for example,
  // prints as 0x80070002.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string out(what);
  const std::string message = system_message(static_cast<DWORD>(hr));
  out += ": ";
  out += message.empty() ? "failed" : message;
  out += " (HRESULT ";
  out += code;
  out += ")";
  return out;
}

}  // namespace ombrix::win
