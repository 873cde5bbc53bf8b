// Adds titles to a history file for ever, saying on stdout each one that the store has written;
// the history tests kill it at some point in that loop.
#include <QCoreApplication>
#include <cstdio>

#include "app/History.h"

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  if (argc < 2) return 2;
  app::THistory history(QString::fromLocal8Bit(argv[1]));
  history.Load();
  for (qint64 i = 0;; ++i) {
    if (!history.Add({i, QStringLiteral("电台"), QStringLiteral("Title %1 ").arg(i).repeated(8)})) return 1;
    std::printf("%lld\n", static_cast<long long>(i));
    std::fflush(stdout);
  }
}
