#pragma once
#include <QColor>

namespace forms {

// The system colours a form description can name. They keep the values of the classic desktop
// scheme the window was drawn for, whatever palette the running desktop has: the face's pictures
// are fixed, so a dark theme would otherwise put dark text on the dark display.
enum class TSystemColor {
  clWindow,
  clWindowText,
  clBtnFace,
  clBtnText,
  clBtnShadow,
  clBtnHighlight,
  clHighlight,
  clHighlightText,
  clGrayText,
};

QColor ColorOf(TSystemColor c);

}  // namespace forms
