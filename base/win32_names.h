// <windows.h> names as macros what the window layer and the dialog logic name
// as their own (ui::IDOK, ui::COLOR_WINDOW, IWindow::MessageBox): included
// right after it, wherever it is included above them. The values are the
// same; the Win32 code calls the W functions by their full names.
#pragma once

#undef IDOK
#undef IDCANCEL
#undef MB_OK
#undef MB_ICONERROR
#undef BST_UNCHECKED
#undef BST_CHECKED
#undef SM_CXICON
#undef SM_CYICON
#undef SM_CXEDGE
#undef COLOR_WINDOW
#undef COLOR_WINDOWTEXT
#undef COLOR_BTNSHADOW
#undef COLOR_BTNHIGHLIGHT
#undef MessageBox
#undef LoadString
#undef GetProfileString
#undef WriteProfileString
#undef DrawText
#undef DrawIcon
#undef DT_LEFT
#undef FW_NORMAL
#undef FW_BOLD
#undef KEY_EVENT
#undef MOUSE_EVENT
#undef WINDOW_BUFFER_SIZE_EVENT
#undef FOCUS_EVENT
#undef MOUSE_MOVED
#undef DOUBLE_CLICK
#undef MOUSE_WHEELED
#undef FROM_LEFT_1ST_BUTTON_PRESSED
#undef RIGHTMOST_BUTTON_PRESSED
#undef ENABLE_PROCESSED_OUTPUT
#undef ENABLE_WRAP_AT_EOL_OUTPUT
#undef ENABLE_MOUSE_INPUT
