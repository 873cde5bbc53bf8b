/*
 * Turns a system colour name into a fixed RGB value through one switch, holding no state.
 */
#include "forms/Colors.h"

namespace forms {

QColor ColorOf(TSystemColor c) {
  switch (c) {
    case TSystemColor::clWindow: return QColor(0xFF, 0xFF, 0xFF);
    case TSystemColor::clWindowText: return QColor(0x00, 0x00, 0x00);
    case TSystemColor::clBtnFace: return QColor(0xC0, 0xC0, 0xC0);
    case TSystemColor::clBtnText: return QColor(0x00, 0x00, 0x00);
    case TSystemColor::clBtnShadow: return QColor(0x80, 0x80, 0x80);
    case TSystemColor::clBtnHighlight: return QColor(0xFF, 0xFF, 0xFF);
    case TSystemColor::clHighlight: return QColor(0x00, 0x00, 0x80);
    case TSystemColor::clHighlightText: return QColor(0xFF, 0xFF, 0xFF);
    case TSystemColor::clGrayText: return QColor(0x80, 0x80, 0x80);
  }
  // Reached only by a value outside the enumeration, such as a cast integer, which comes out
  // black.
  return QColor(0x00, 0x00, 0x00);
}

}  // namespace forms
