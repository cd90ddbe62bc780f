// Windows only: text between the program's UTF-8 and the system's UTF-16,
// and the system's words for an error code.
#pragma once

#ifdef _WIN32
#include <string>

namespace platform {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
std::string Narrow(const wchar_t* utf16, size_t length);
// FormatMessage's text for a GetLastError() code, without its line end.
std::string SystemErrorText(unsigned long code);

}  // namespace platform
#endif
