#pragma once
// The directory's stand-in (tests/servers/directory_server.py) under test names: the test's hosts
// file (directory.hosts, read through nss_wrapper, which ctest preloads) maps them to 127.x
// addresses both ways, so the client finds and checks its servers exactly as it does in the world.

#include <gtest/gtest.h>

#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "directory/DirectoryClient.h"

namespace dirtest {

inline constexpr int kWaitMs = 60000;

// Every name that serves; "de1.dir.test" has no server in any test, so "all.dir.test" always
// names one server that is down.
inline QTemporaryDir& Certificates() {
  static QTemporaryDir dir;
  static const bool made = [] {
    const int rc = QProcess::execute(QStringLiteral("bash"),
                                     {QStringLiteral(VELNOR_TEST_SOURCE "/make_directory_ca.sh"), dir.path(),
                                      QStringLiteral("at1.dir.test"), QStringLiteral("nl1.dir.test")});
    return rc == 0;
  }();
  EXPECT_TRUE(made) << "the test CA could not be made";
  return dir;
}

inline QList<QSslCertificate> TestCa() {
  return QSslCertificate::fromPath(Certificates().filePath(QStringLiteral("ca.pem")));
}

// The hosts file is in effect: the discovery name has both its addresses and each its own name.
inline ::testing::AssertionResult NamesResolve() {
  const QHostInfo all = QHostInfo::fromName(QStringLiteral("all.dir.test"));
  const QHostInfo back = QHostInfo::fromName(QStringLiteral("127.0.0.3"));
  if (all.addresses().size() == 2 && back.hostName() == QLatin1String("at1.dir.test"))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the test names do not resolve: run through ctest, which preloads "
                                          "nss_wrapper with tests/directory/directory.hosts";
}

class TStandIn {
 public:
  // Listens on address:port (0: any) with the certificate of certName, answering in `mode`.
  TStandIn(const QString& address, int port, const QString& certName, const QString& mode,
           const QStringList& extra = {}) {
    const QString dir = Certificates().path();
    QStringList args{QStringLiteral(VELNOR_TEST_SERVERS "/directory_server.py"),
                     QStringLiteral("--bind"),
                     address,
                     QStringLiteral("--port"),
                     QString::number(port),
                     QStringLiteral("--cert"),
                     dir + QLatin1Char('/') + certName + QStringLiteral(".pem"),
                     QStringLiteral("--key"),
                     dir + QLatin1Char('/') + certName + QStringLiteral(".key"),
                     QStringLiteral("--mode"),
                     mode};
    process_.start(QStringLiteral("python3"), args + extra);
    QByteArray line;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          line += process_.readAllStandardOutput();
          return line.contains('\n') || process_.state() == QProcess::NotRunning;
        },
        kWaitMs));
    EXPECT_TRUE(line.startsWith("ready ")) << line.toStdString() << process_.readAllStandardError().toStdString();
    port_ = line.mid(6).trimmed().toInt();
  }
  ~TStandIn() {
    process_.kill();
    process_.waitForFinished(kWaitMs);
  }
  int Port() const { return port_; }
  // The requests it has seen so far, one "request sni=... METHOD path ua=..." line each.
  QStringList Requests() {
    QStringList out;
    for (const QString& l : Log())
      if (l.startsWith(QLatin1String("request "))) out << l;
    return out;
  }
  // Everything it has said of the requests: each request line, then its headers.
  QStringList Log() {
    log_ += QString::fromUtf8(process_.readAllStandardError());
    return log_.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private:
  QProcess process_;
  int port_ = 0;
  QString log_;
};

inline directory::TDirectoryConfig Config(const QString& host, int port, int timeoutMs = 15000) {
  directory::TDirectoryConfig c;
  c.discoveryHost = host;
  c.port = static_cast<quint16>(port);
  c.caCertificates = TestCa();
  c.timeoutMs = timeoutMs;
  return c;
}

// Runs one request and waits for its answer; counts the handler's calls.
struct TAnswer {
  int calls = 0;
  directory::TDirectoryResult result;
  directory::TDirectoryClient::THandler Handler() {
    return [this](const directory::TDirectoryResult& r) {
      ++calls;
      result = r;
    };
  }
  bool Wait() {
    return QTest::qWaitFor([this] { return calls > 0; }, kWaitMs);
  }
};

}  // namespace dirtest
