// GoogleTest main of the directory tests. The test names resolve only through nss_wrapper reading
// directory.hosts, which must be preloaded before the process starts: the binary starts itself
// again with it, so it runs the same from ctest, by hand and in test discovery.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("NSS_WRAPPER_HOSTS")) {
    setenv("NSS_WRAPPER_HOSTS", VELNOR_TEST_SOURCE "/directory.hosts", 1);
    setenv("LD_PRELOAD", "libnss_wrapper.so", 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
