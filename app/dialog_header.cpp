/*
 * Paints a banner of title, subtitle, icon and logo across the top of a dialog and makes room for
 * it. The setters store a value and ask for a repaint, which does nothing until AttachToDialog has
 * set m_pWnd. Attaching settles the height, grows the dialog and creates the painted child;
 * ShiftSiblings then moves the controls down by the same m_nHeight. Painting comes back through
 * PaintThunk into OnPaint, which works everything out from the fields.
 */
#include "app/dialog_header.h"

#include "app/corvane_dlg.h"

namespace {

constexpr int DT_LEFT = 0;

// `self` is the pointer AttachToDialog gave with the child, so the header must stay alive as long
// as that child can paint.
void PaintThunk(void* self, ui::IPaintTarget& dc) {
  static_cast<CDialogHeader*>(self)->OnPaint(dc);
}

}  // namespace

CDialogHeader::CDialogHeader()
    : m_nIconWidth(ui::System().Metric(ui::SM_CXICON)),
      m_nIconHeight(ui::System().Metric(ui::SM_CYICON)),
      m_nEdgeHeight(ui::System().Metric(ui::SM_CXEDGE)) {}

CDialogHeader::~CDialogHeader() = default;

void CDialogHeader::SetTitle(const char* text) {
  m_strTitle = text ? text : "";
  Redraw();
}

void CDialogHeader::SetSubtitle(const char* text) {
  m_strSubtitle = text ? text : "";
  Redraw();
}

void CDialogHeader::SetBannerIcon(int icon) {
  m_hIcon = icon;
  Redraw();
}

void CDialogHeader::SetLogoBitmap(int id) {
  m_nLogoId = id;
  // A bitmap whose size can't be read turns back into -1, the value OnPaint takes as no logo.
  if (id != -1 && !ui::System().BitmapSize(id & 0xFFFF, &m_nLogoWidth, &m_nLogoHeight))
    m_nLogoId = -1;
  Redraw();
}

void CDialogHeader::RequestHeight(int h) {
  // With a 32-pixel icon and the default fonts, byIcon is 53 and byText 51: a request for 40
  // becomes 53, and the default 60 stands.
  int byIcon = m_nIconHeight + m_nBorder + 2 * m_nMargin;
  int byText = m_nTitleFontHeight + m_nSubtitleFontHeight + m_nBorder + 2 * m_nMargin + 2;
  int minimum = byIcon > byText ? byIcon : byText;
  m_nHeight = h > minimum ? h : minimum;
  Redraw();
}

void CDialogHeader::AttachToDialog(ui::IWindow* dlg) {
  if (!dlg) return;
  RequestHeight(m_nHeight);
  ui::Rect r = dlg->GetWindowRect();
  dlg->ResizeWindow(r.Width(), r.Height() + m_nHeight);
  dlg->CreatePaintedChild({-1, -1, -1 + r.Width(), -1 + m_nHeight}, PaintThunk, this);
  m_pWnd = dlg;
}

void CDialogHeader::ShiftSiblings(ui::IWindow* dlg) {
  // Needs AttachToDialog first, on the same dialog. Each call moves the controls again.
  if (!dlg || dlg != m_pWnd) return;
  // The header's client origin is (-1, -1) of the dialog's client area.
  for (int i = 0; i < dlg->ChildCount(); ++i) {
    ui::Rect r = dlg->GetChildRect(i);
    dlg->MoveChild(i, r.left + 1, r.top + 1 + m_nHeight);
  }
}

void CDialogHeader::Redraw() {
  if (m_pWnd) m_pWnd->InvalidatePaintedChild();
}

void CDialogHeader::OnPaint(ui::IPaintTarget& dc) {
  ui::Rect c = dc.ClientRect();
  const auto colour = [&dc](uint32_t given, int system) {
    return given == kDefaultColour ? dc.SysColour(system) : given;
  };
  dc.Draw3dRect({c.left, c.bottom - 2, c.right, c.bottom}, dc.SysColour(ui::COLOR_BTNSHADOW),
                dc.SysColour(ui::COLOR_BTNHIGHLIGHT));
  // The band last: its colour is the texts' background.
  dc.FillSolid({c.left, c.top, c.right, c.bottom - m_nEdgeHeight},
               colour(m_clrBackground, ui::COLOR_WINDOW));
  dc.SetTextColour(colour(m_clrText, ui::COLOR_WINDOWTEXT));
  if (m_hIcon) dc.DrawIcon(m_nMargin, m_nMargin, m_hIcon);
  if (m_nLogoId != -1) dc.DrawBitmap(c.right - m_nLogoWidth, 0, m_nLogoId);

  // Fonts are built afresh at every paint.
  dc.SelectFont(m_nTitleFontHeight, FW_BOLD, "Tahoma");
  ui::Rect text;
  // With a 32-pixel icon the title starts at 10 + 10 + 32 = 52, and a left-aligned subtitle at 62.
  text.left =
      c.left + m_nTextIndent + m_nMargin + (m_bReserveIconSpace || m_hIcon ? m_nIconWidth : 0);
  text.top = c.top + m_nMargin;
  text.right = c.right - m_nBorder - m_nMargin;
  text.bottom = text.top + m_nTitleFontHeight;
  dc.DrawText(m_strTitle, text, static_cast<unsigned>(m_nAlignment) | kTextFlags);

  dc.SelectFont(m_nSubtitleFontHeight, FW_NORMAL, "Tahoma");
  if (m_nAlignment == DT_LEFT) text.left += m_nSubtitleIndent;
  text.top = text.bottom;
  text.bottom = c.bottom;
  dc.DrawText(m_strSubtitle, text, static_cast<unsigned>(m_nAlignment) | kTextFlags);
}

void CCorvaneDlg::InstallBanner() {
  m_header.SetTitle("  Halvorn NFC Mirelle Demo");
  m_header.SetSubtitle("BADGES ONTO NFC TAGS");
  m_header.SetBannerIcon(m_hIcon);
  m_header.SetLogoBitmap(res::IDB_LOGO);
  m_header.AttachToDialog(&m_wnd);
  m_header.ShiftSiblings(&m_wnd);
}
