/*
 * Trims the C heap, then reads /proc/self/maps and has the kernel drop the resident pages of
 * read-only private mappings whose path ends in a font suffix.
 */
#include "forms/Memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace forms {

namespace {

bool IsFontFile(const std::string& path) {
  for (const char* suffix : {".ttf", ".ttc", ".otf", ".otc", ".pfb", ".pcf"}) {
    const std::string s(suffix);
    if (path.size() > s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0) return true;
  }
  return false;
}

}  // namespace

void GiveBackMemory() {
  malloc_trim(0);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    // Takes the rest of the line, since a path may hold spaces; an anonymous mapping leaves it
    // empty and is skipped.
    std::getline(fields >> std::ws, path);
    // Only read-only private file mappings: their pages are the file's own, never changed here, so
    // dropping them loses nothing.
    if (perms != "r--p" || !IsFontFile(path)) continue;
    const auto dash = range.find('-');
    // Bounds are hexadecimal with the end exclusive: "1000-3000" gives start 0x1000 and length
    // 0x2000.
    const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  }
}

}  // namespace forms
