// Dialog templates, strings and resource numbers. Positions and sizes are in
// dialog units; the window layers turn them into widgets.
#pragma once

namespace res {

enum CtlKind { kEdit, kButton, kDefButton, kStatic, kCombo, kFrame, kIcon, kStatus, kCheck };
enum CtlStyle : unsigned {
  kHidden = 1,
  kDisabled = 2,
  kTabStop = 4,
  kAutoHScroll = 8,
  kAcceptFiles = 16,
};

struct CtlTemplate {
  int id;  // 0: no item number
  CtlKind kind;
  const char* text;
  unsigned style;
  int x, y, cx, cy;
};

struct DlgTemplate {
  int id;
  const char* caption;
  const char* font;
  int pointSize;
  int cx, cy;
  const CtlTemplate* items;
  int count;
};

enum {
  IDD_ABOUTBOX = 100,
  IDD_CORVANE_DIALOG = 102,
  IDS_ABOUTBOX = 103,
  IDR_MAINFRAME = 128,
  IDB_LOGO = 134,
};

enum {
  IDC_READERS = 1000,
  IDC_REFRESH = 1001,
  IDC_APDU_TEXT = 1002,
  IDC_WRITE = 1003,
  IDC_CLOSE = 1004,
  IDC_RESET = 1005,
  IDC_APDU = 1006,
  IDC_STATUS = 1007,
  IDC_STEP_MODE = 1008,
  IDC_CONNECT = 1009,  // advanced mode only
  IDC_LINE1 = 1010,
  IDC_LINE2 = 1011,
  IDC_LINE3 = 1012,
  IDC_READ = 1013,  // advanced mode only
};

const DlgTemplate& MainDialog();
const DlgTemplate& AboutDialog();
const char* LoadString(int id);  // null when there is no such string

}  // namespace res
