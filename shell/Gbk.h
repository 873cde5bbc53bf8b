#pragma once
// Our strings are UTF-8; where byte lengths matter (the tray tip) text is measured and kept in GBK.

#include <string>
#include <string_view>

namespace shell {

// A character GBK cannot represent, or a malformed UTF-8 sequence, becomes '?', as the platform's
// wide-to-ANSI conversion does. Never throws for bad input.
std::string Utf8ToGbk(std::string_view Utf8);
// Malformed GBK bytes become U+FFFD.
std::string GbkToUtf8(std::string_view Gbk);

}  // namespace shell
