/*
 * Sends searches, lookups and click notices to whichever directory server answers first in a
 * shuffled list. Each request becomes a job: with servers known it is attempted at once, otherwise
 * it waits while discovery resolves the host name forward and each address back to a name. An
 * attempt that fails in any way moves the job to the next server, and success or the end of the
 * list leads to one common finish that calls the handler. Running out of servers also resets
 * discovery, so a later request looks them up again. All callbacks run on the client's thread, so
 * the shared state has no locks.
 */
#include "directory/DirectoryClient.h"

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "directory/DirectoryReply.h"

namespace directory {

// VELNOR_VERSION must be a string literal, because it is joined to the prefix at compile time.
QByteArray UserAgent() { return QByteArrayLiteral("Velnor/" VELNOR_VERSION); }

QString UnreachableText() { return QStringLiteral("电台目录暂时无法连接，请稍后再试。"); }

// One request and the servers it has tried. Owns its reply, so dropping the job drops the request.
class TDirectoryClient::TJob : public QObject {
 public:
  // The client is the parent, so jobs still open are deleted with it and their handlers do not
  // run.
  TJob(QObject* parent, QByteArray pathAndQuery, bool readsStations, THandler done)
      : QObject(parent), pathAndQuery(std::move(pathAndQuery)), readsStations(readsStations), done(std::move(done)) {
    timer.setSingleShot(true);
  }
  const QByteArray pathAndQuery;  // encoded
  const bool readsStations;
  THandler done;
  qsizetype server = 0;  // index into the client's servers, the one being tried
  QNetworkReply* reply = nullptr;
  QTimer timer;
};

TDirectoryClient::TDirectoryClient(TDirectoryConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), network_(new QNetworkAccessManager(this)) {
  // Each request goes to one server by its own name; a redirect elsewhere is a failure of that server.
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

TDirectoryClient::~TDirectoryClient() = default;

void TDirectoryClient::Search(const TDirectoryQuery& query, THandler done) {
  CancelSearch();
  QByteArray q = "/json/stations/search?";
  const auto add = [&q](const char* key, const QString& value) {
    // Blank fields are left out. Each part ends in "&", so the fixed part below can follow
    // directly: a name of "a b" adds "name=a%20b&".
    if (!value.trimmed().isEmpty()) q += key + QByteArray("=") + QUrl::toPercentEncoding(value.trimmed()) + "&";
  };
  add("name", query.name);
  add("country", query.country);
  add("language", query.language);
  add("tag", query.tag);
  add("codec", query.codec);
  q += "hidebroken=true&order=clickcount&reverse=true&limit=" + QByteArray::number(kMaxShownStations);
  search_ = new TJob(this, q, true, std::move(done));
  Start(search_);
}

void TDirectoryClient::CancelSearch() {
  if (!search_) return;
  // The job has to leave the waiting list before it is deleted, or the end of discovery would
  // attempt a dead pointer.
  waiting_.removeAll(search_);
  delete search_;
  search_ = nullptr;
}

void TDirectoryClient::Lookup(const QString& stationId, THandler done) {
  auto* job = new TJob(this, "/json/stations/byuuid/" + stationId.toLatin1(), true, std::move(done));
  // A malformed id is never sent. The failure is posted through the event loop, so the handler
  // does not run inside this call, before the caller has returned.
  if (!IsStationId(stationId)) {
    QTimer::singleShot(0, job, [this, job] { Finish(job, {false, UnreachableText(), {}}); });
    return;
  }
  Start(job);
}

void TDirectoryClient::Click(const QString& stationId) {
  if (!IsStationId(stationId)) return;
  // With no handler the outcome is dropped, but a failing server still makes the job try the next
  // one.
  Start(new TJob(this, "/json/url/" + stationId.toLatin1(), false, {}));
}

void TDirectoryClient::Start(TJob* job) {
  if (discovery_ == EDiscovery::Done) {
    job->server = 0;
    Attempt(job);
    return;
  }
  // Requests that arrive while discovery runs only join the list, so they share one discovery.
  waiting_.append(job);
  if (discovery_ == EDiscovery::None) Discover();
}

void TDirectoryClient::Discover() {
  discovery_ = EDiscovery::Running;
  QHostInfo::lookupHost(config_.discoveryHost, this, [this](const QHostInfo& forward) {
    const QList<QHostAddress> addresses = forward.addresses();
    if (addresses.isEmpty()) {
      Discovered({});
      return;
    }
    // Each address's own name, which its certificate carries; an address without one is skipped.
    auto names = std::make_shared<QStringList>();
    // Counts the reverse lookups still out; whichever ends last, failed or not, brings it to 0 and
    // closes discovery. With three addresses it goes 3, 2, 1, 0.
    auto left = std::make_shared<qsizetype>(addresses.size());
    for (const QHostAddress& address : addresses) {
      QHostInfo::lookupHost(address.toString(), this, [this, names, left, address](const QHostInfo& reverse) {
        const QString name = reverse.hostName();
        // A reverse lookup that finds no name can hand back the address itself as text, so a name
        // that parses as an address is refused.
        if (reverse.error() == QHostInfo::NoError && !name.isEmpty() && QHostAddress(name).isNull() &&
            !names->contains(name, Qt::CaseInsensitive))
          names->append(name);
        if (--*left == 0) Discovered(*names);
      });
    }
  });
}

void TDirectoryClient::Discovered(QStringList names) {
  // A Fisher-Yates shuffle from the end: the bound is exclusive, so with three names i = 2 draws
  // from 0 to 2 and i = 1 from 0 to 1.
  for (qsizetype i = names.size() - 1; i > 0; --i)
    names.swapItemsAt(i, static_cast<qsizetype>(QRandomGenerator::global()->bounded(static_cast<quint64>(i + 1))));
  servers_ = names;
  discovery_ = servers_.isEmpty() ? EDiscovery::None : EDiscovery::Done;
  // The list is emptied before the loop, because a handler called from Attempt may start a request
  // that appends to it.
  for (TJob* job : std::exchange(waiting_, {})) {
    job->server = 0;
    Attempt(job);
  }
}

void TDirectoryClient::Attempt(TJob* job) {
  // This also catches an empty server list, which is how waiting jobs fail when discovery found
  // nothing.
  if (job->server >= servers_.size()) {
    // Every server failed: the next request finds them afresh.
    discovery_ = EDiscovery::None;
    Finish(job, {false, UnreachableText(), {}});
    return;
  }
  QByteArray url = "https://" + QUrl::toAce(servers_.at(job->server));
  if (config_.port != 443) url += ":" + QByteArray::number(config_.port);
  QNetworkRequest request(QUrl::fromEncoded(url + job->pathAndQuery, QUrl::StrictMode));
  request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent());
  request.setRawHeader("Accept", "application/json");
  // Uncompressed only: the size bound then holds for what is read, and no small body can unpack
  // into a large one. A hundred stations are a few hundred kilobytes.
  request.setRawHeader("Accept-Encoding", "identity");
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setTransferTimeout(config_.timeoutMs);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!config_.caCertificates.isEmpty()) tls.setCaCertificates(config_.caCertificates);
  request.setSslConfiguration(tls);

  QNetworkReply* reply = network_->get(request);
  // The reply belongs to the network manager by default; as the job's child it goes when the job
  // is deleted.
  reply->setParent(job);
  job->reply = reply;
  const qint64 limit = config_.maxReplyBytes;
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
    // The total is -1 while the length is unknown, so only the received count applies then.
    // Aborting emits finished with an error, which leads on to the next server.
    if (received > limit || total > limit) reply->abort();
  });
  job->timer.disconnect();
  // The transfer timeout above restarts whenever bytes move, so a slow trickle could outlast it;
  // this timer bounds the whole attempt.
  connect(&job->timer, &QTimer::timeout, reply, [reply] { reply->abort(); });
  job->timer.start(config_.timeoutMs);
  connect(reply, &QNetworkReply::finished, job, [this, job, reply] {
    job->timer.stop();
    job->reply = nullptr;
    // Deletion is deferred because the reply is still emitting this signal and is read below.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::optional<QList<TDirectoryStation>> stations;
    // Redirects are not followed and arrive without an error, so the status check is what turns
    // them into failures.
    if (reply->error() == QNetworkReply::NoError && status == 200) {
      const QByteArray body = reply->readAll();
      if (body.size() <= config_.maxReplyBytes)
        stations = job->readsStations ? ParseStationList(body) : QList<TDirectoryStation>{};
    }
    // A body that does not parse counts like a network failure. A click never parses its body, so
    // any 200 within the size bound is enough.
    if (!stations) {
      ++job->server;
      Attempt(job);
      return;
    }
    Finish(job, {true, {}, *stations});
  });
}

void TDirectoryClient::Finish(TJob* job, const TDirectoryResult& result) {
  // Cleared before the handler runs, so a handler that starts a new search does not delete this
  // finished job through CancelSearch.
  if (job == search_) search_ = nullptr;
  const THandler done = std::move(job->done);
  job->deleteLater();
  if (done) done(result);
}

}  // namespace directory
