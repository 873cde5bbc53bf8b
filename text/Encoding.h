#pragma once
// Text conversions for everything below the form. Our strings are UTF-8, the player's texts UTF-16;
// where byte lengths matter (the tray tip) text is measured and kept in GBK, the code page the
// platform's ANSI functions use (CP936); stations that send Chinese titles in something other than
// UTF-8 write GB18030 or its GBK subset. No Qt here.

#include <optional>
#include <string>
#include <string_view>

namespace text {

// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// Each malformed sequence (as far as its continuation bytes go) becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Well-formed UTF-8: no overlong forms, surrogates or code points beyond U+10FFFF.
bool IsUtf8(std::string_view bytes);

// A character GBK cannot represent, or a malformed UTF-8 sequence, becomes '?', as the platform's
// wide-to-ANSI conversion does. Never throws for bad input.
std::string Utf8ToGbk(std::string_view utf8);
// Malformed GBK bytes become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);
// Empty when the bytes are no GB18030 text (a superset of GBK, which decodes GBK text the same).
std::optional<std::string> Gb18030ToUtf8(std::string_view gb18030);
// Every byte is its own code point.
std::string Latin1ToUtf8(std::string_view latin1);
// Windows-1252: Latin-1 but for 0x80..0x9F, which hold the curly quotes, dashes, euro sign and a few
// letters that Windows software writes into Latin-1 text. The five bytes the code page leaves
// undefined stay their Latin-1 (C1 control) code points, as the platform's own conversion does.
std::string Cp1252ToUtf8(std::string_view cp1252);

}  // namespace text
