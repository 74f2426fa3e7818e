#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// UTF-8 (the core's text) to and from UTF-16 (the Windows API's text).
namespace ombrix::win {

// nullopt when `text` is not valid UTF-8.
std::optional<std::wstring> widen(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

// "what failed: the system's message (error N)" for a Win32 error code or an HRESULT.
std::string describe_error(std::string_view what, DWORD code);
std::string describe_hresult(std::string_view what, HRESULT hr);

}  // namespace ombrix::win
