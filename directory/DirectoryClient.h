#pragma once
// The open station directory as its maintainer asks clients to use it: its servers are found from
// one DNS name (every address, each reverse-resolved to its server's own name), tried in a random
// order, the next on any failure; each is asked over https with its certificate checked against
// that name, and told who is asking. Every answer is bounded in size and time and read strictly.
//
// Asynchronous throughout: nothing here waits, and a handler runs from the event loop, at most once.
// UI thread only.

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "directory/DirectoryStation.h"

class QNetworkAccessManager;

namespace directory {

struct TDirectoryConfig {
  QString discoveryHost;  // the name whose addresses are the directory's servers
  quint16 port = 443;
  QList<QSslCertificate> caCertificates;  // empty: the system's trust store
  qint64 maxReplyBytes = 2 * 1024 * 1024;
  int timeoutMs = 15000;  // for one server's whole answer
};

// "Velnor/<version>", as every request carries it.
QByteArray UserAgent();

// The sentence every failure ends in, for the listener.
QString UnreachableText();

class TDirectoryClient : public QObject {
 public:
  using THandler = std::function<void(const TDirectoryResult&)>;

  explicit TDirectoryClient(TDirectoryConfig config, QObject* parent = nullptr);
  ~TDirectoryClient() override;

  // Stations that play, most popular first, at most 100. A search still under way is dropped: its
  // handler is never called.
  void Search(const TDirectoryQuery& query, THandler done);
  void CancelSearch();
  // The station with this id as the directory knows it now (no station when it knows none).
  void Lookup(const QString& stationId, THandler done);
  // Tells the directory that the station with this id starts playing here. Nothing comes back.
  void Click(const QString& stationId);

  // The servers found by the last discovery, in the order they are tried.
  QStringList Servers() const { return servers_; }

 private:
  class TJob;
  enum class EDiscovery { None, Running, Done };

  void Start(TJob* job);
  void Discover();
  void Discovered(QStringList names);
  void Attempt(TJob* job);
  void Finish(TJob* job, const TDirectoryResult& result);

  TDirectoryConfig config_;
  QNetworkAccessManager* network_;
  EDiscovery discovery_ = EDiscovery::None;
  QStringList servers_;
  QList<TJob*> waiting_;  // for the servers to be found
  TJob* search_ = nullptr;
};

}  // namespace directory
