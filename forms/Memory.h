#pragma once

namespace forms {

// Gives the system back what a passing moment took and no longer needs: the C library's free heap
// pages, and this process's mappings of the font files' pages, which the font engine has finished
// reading for the texts on screen (a page that is read again comes back from the page cache, shared
// with every other process that has the font open). Run once the window has been drawn and after a
// message box, whose texts touch many pages of the large CJK fonts.
void GiveBackMemory();

}  // namespace forms
