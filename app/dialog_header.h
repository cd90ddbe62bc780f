// The banner along the top of the main dialog: title, subtitle, icon, logo
// and an etched edge. Attaching it makes the dialog taller and moves every
// control below it.
#pragma once

#include <cstdint>
#include <string>

#include "ui/window.h"

class CDialogHeader {
 public:
  CDialogHeader();
  virtual ~CDialogHeader();
  CDialogHeader(const CDialogHeader&) = delete;
  CDialogHeader& operator=(const CDialogHeader&) = delete;

  void SetTitle(const char* text);
  void SetSubtitle(const char* text);
  void SetBannerIcon(int icon);
  void SetLogoBitmap(int id);
  void RequestHeight(int h);
  void AttachToDialog(ui::IWindow* dlg);
  void ShiftSiblings(ui::IWindow* dlg);
  void Redraw();
  void OnPaint(ui::IPaintTarget& dc);

  static constexpr unsigned kTextFlags = 0xA010;  // word break, edit control, end ellipsis
  static constexpr int FW_NORMAL = 400, FW_BOLD = 700;
  // A colour nobody gave: the window's palette decides at each paint.
  static constexpr uint32_t kDefaultColour = 0xFF000000;

  int m_nTitleFontHeight = 15;
  int m_nSubtitleFontHeight = 13;
  int m_nHeight = 60;
  int m_nIconWidth;
  int m_nIconHeight;
  int m_nEdgeHeight;
  int m_nBorder = 1;
  int m_nMargin = 10;
  int m_nTextIndent = 10;
  int m_nSubtitleIndent = 10;
  int m_nAlignment = 0;
  int m_bFontsGiven = 0;
  int m_bReserveIconSpace = 1;
  int m_hIcon = 0;  // icon resource; 0: none
  std::string m_strTitle;
  std::string m_strSubtitle;
  uint32_t m_clrBackground = kDefaultColour;
  uint32_t m_clrText = kDefaultColour;
  int m_nLogoId = -1;
  int m_nLogoWidth = 0;
  int m_nLogoHeight = 0;

 private:
  ui::IWindow* m_pWnd = nullptr;  // set once the header window exists
};
