// Application-wide message box for code that has no window of its own
// (the card manager), the counterpart of the framework's global one.
#pragma once

namespace ui {

enum : unsigned { MB_OK = 0x00, MB_ICONERROR = 0x10 };
enum { IDOK = 1, IDCANCEL = 2 };

using MessageBoxSink = int (*)(const char* text, const char* caption, unsigned type);

// Installs the sink and returns the previous one; null restores the default,
// which writes the text to standard error.
MessageBoxSink SetAppMessageBoxSink(MessageBoxSink sink);
int AppMessageBox(const char* text, unsigned type);

}  // namespace ui
