#include "res/templates.h"

#include "res/version.h"

namespace res {
namespace {

// Template order is creation order and tab order.
const CtlTemplate kMainItems[] = {
    {IDC_LINE1, kEdit, "", kTabStop, 34, 76, 152, 13},
    {IDC_LINE2, kEdit, "", kTabStop | kAutoHScroll, 35, 94, 150, 13},
    {IDC_LINE3, kEdit, "", kTabStop | kAutoHScroll, 34, 112, 150, 13},
    {IDC_WRITE, kButton, "&Write", kDisabled | kTabStop, 191, 74, 74, 52},
    {1, kDefButton, "OK", kTabStop, 150, 139, 50, 15},
    {2, kButton, "Cancel", kTabStop, 215, 139, 50, 15},
    {0, kStatic, "Reader List:", 0, 7, 12, 106, 10},
    {IDC_READERS, kCombo, "", 0, 7, 25, 204, 118},
    // Refresh has a mnemonic of its own: Alt+R is Reset's.
    {IDC_REFRESH, kButton, "Re&fresh", 0, 215, 21, 50, 17},
    {IDC_CLOSE, kButton, "&Close", kDisabled | kTabStop, 136, 50, 50, 17},
    {IDC_RESET, kButton, "&Reset", kDisabled | kTabStop, 215, 50, 50, 17},
    {0, kFrame, "", 0, 7, 132, 261, 1},
    {0, kStatic, "Line 1", 0, 8, 78, 22, 8},
    {0, kStatic, "Line 2", 0, 8, 97, 20, 8},
    {0, kStatic, "Line 3", 0, 8, 114, 22, 8},
    {IDC_APDU_TEXT, kEdit, "", kHidden | kDisabled | kTabStop | kAutoHScroll | kAcceptFiles, 7, 142,
     6, 12},
    {IDC_APDU, kButton, "&APDU", kHidden | kDisabled | kTabStop, 141, 147, 6, 7},
    // Our own: a visible, selectable status line under the template's controls.
    {IDC_STATUS, kStatus, "", 0, 7, 160, 261, 20},
    // Our own: the advanced strip's controls, hidden until advanced mode
    // places them (with 1002 and 1006) below the status line.
    {IDC_CONNECT, kButton, "C&onnect", kHidden | kTabStop, 7, 201, 50, 14},
    {IDC_STEP_MODE, kCheck, "&Step mode", kHidden | kTabStop, 117, 203, 80, 10},
    {IDC_READ, kButton, "Rea&d", kHidden | kTabStop, 62, 201, 50, 14},
};

const CtlTemplate kAboutItems[] = {
    {0, kIcon, "", 0, 11, 17, 20, 20},
    {1, kDefButton, "OK", kTabStop, 178, 7, 50, 14},
    {0, kStatic, "NFC Ostrel Demo", 0, 40, 10, 119, 8},
    // Our own: the version, in the room between the name and the text.
    {0, kStatic, "Version " CORVANE_VERSION_TEXT, 0, 40, 18, 119, 8},
    {0, kStatic,
     "Corvane writes badge lines onto NFC tags over PC/SC. Built by the Corvane developers.", 0, 40,
     27, 188, 27},
};

const DlgTemplate kMain = {IDD_CORVANE_DIALOG,
                           "NFC Mirelle Demo",
                           "Tahoma",
                           9,
                           275,
                           184,
                           kMainItems,
                           sizeof kMainItems / sizeof kMainItems[0]};
const DlgTemplate kAbout = {IDD_ABOUTBOX, "About NFC Mirelle Demo",
                            "Tahoma",     9,
                            235,          59,
                            kAboutItems,  sizeof kAboutItems / sizeof kAboutItems[0]};

}  // namespace

const DlgTemplate& MainDialog() { return kMain; }
const DlgTemplate& AboutDialog() { return kAbout; }

const char* LoadString(int id) { return id == IDS_ABOUTBOX ? "&About Mirelle..." : nullptr; }

}  // namespace res
