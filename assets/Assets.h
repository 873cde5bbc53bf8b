#pragma once

// Resource paths of the window's pictures and the application icon (compiled in by velnor_assets).
// Sizes and stored depths are those the window is laid out for; they never change at run time.
// Each has a twin drawn at twice the resolution under the same name with "@2x" before the extension
// (":/assets/face@2x.bmp"), for screens whose device-pixel ratio asks for it.
namespace assets {

// 290x145, 8-bit; its pure-white pixels (the bottom-left colour) are meant to be left undrawn.
inline constexpr const char* kFace = ":/assets/face.bmp";
inline constexpr const char* kList = ":/assets/list.bmp";            // 290x234, 8-bit
inline constexpr const char* kHighlight = ":/assets/highlight.bmp";  // 215x13, 24-bit
inline constexpr const char* kPlaying = ":/assets/playing.bmp";      // 30x29, 8-bit
inline constexpr const char* kStopped = ":/assets/stopped.bmp";      // 30x29, 8-bit
inline constexpr const char* kMuted = ":/assets/muted.bmp";          // 19x19, 8-bit
inline constexpr const char* kVolumeFill = ":/assets/volfill.bmp";   // 81x4, 24-bit
inline constexpr const char* kKnob = ":/assets/knob.bmp";            // 17x9, 8-bit
inline constexpr const char* kSchedule = ":/assets/schedule.bmp";    // 290x378, 8-bit
inline constexpr const char* kMainIcon = ":/assets/MAINICON.png";    // 32x32, RGBA

// Noto Sans CJK SC, cut to the characters the program draws (assets/font/collect_chars.py), and
// the family it registers as.
inline constexpr const char* kFont = ":/fonts/NotoSansCJKsc-Velnor.otf";
inline constexpr const char* kFontFamily = "Noto Sans CJK SC";

}  // namespace assets
