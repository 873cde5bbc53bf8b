// Giving memory back: a font file's pages leave this process's resident set and read back the same;
// other mappings keep theirs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forms/Memory.h"

namespace {

constexpr std::size_t kSize = 512 * 1024;

// Resident kB of the mapping that starts at `at`, from /proc/self/smaps.
long ResidentKb(const void* at) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start == reinterpret_cast<std::uintptr_t>(at);
      continue;
    }
    if (inside && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

struct Mapped {
  explicit Mapped(const std::string& path) {
    std::vector<char> bytes(kSize);
    for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(kSize));
    const int fd = open(path.c_str(), O_RDONLY);
    data = static_cast<const unsigned char*>(mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0));
    close(fd);
  }
  ~Mapped() { munmap(const_cast<unsigned char*>(data), kSize); }
  // Reads every page, checking what it holds.
  bool touchAndCheck() const {
    for (std::size_t i = 0; i < kSize; ++i)
      if (data[i] != static_cast<unsigned char>(i * 7 + i / 4096)) return false;
    return true;
  }
  const unsigned char* data = nullptr;
};

TEST(GiveBackMemory, DropsFontPagesOnlyAndTheyReadBackTheSame) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Mapped font(dir.filePath(QStringLiteral("face.ttc")).toStdString());
  const Mapped other(dir.filePath(QStringLiteral("data.bin")).toStdString());
  ASSERT_NE(font.data, MAP_FAILED);
  ASSERT_NE(other.data, MAP_FAILED);
  ASSERT_TRUE(font.touchAndCheck());
  ASSERT_TRUE(other.touchAndCheck());
  EXPECT_GE(ResidentKb(font.data), 500);
  EXPECT_GE(ResidentKb(other.data), 500);

  forms::GiveBackMemory();
  EXPECT_LE(ResidentKb(font.data), 8);
  EXPECT_GE(ResidentKb(other.data), 500) << "only font files are given back";
  EXPECT_TRUE(font.touchAndCheck());
}

}  // namespace
