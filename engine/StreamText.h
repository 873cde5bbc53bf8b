#pragma once

#include <string>
#include <string_view>

namespace player {

// The title in an ICY metadata block ("StreamTitle='…';StreamUrl='…';"), as UTF-8; empty when the
// block carries none. Titles may contain quotes: the title ends at the last "';" before the next
// field, or at the block's last quote.
std::string IcyTitle(std::string_view block);

// Stream texts come in whatever the station's software wrote: UTF-8 stays as it is, anything else
// is read as GBK (what Chinese stations send) and, failing that, as Latin-1. Control characters go.
std::string StreamTextToUtf8(std::string_view text);

}  // namespace player
