#include "app/OpenRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include "engine/Playlist.h"
#include "stations/StationBook.h"

namespace app {
namespace {

// As long as a preset name may be.
constexpr int kMaxNameLength = player::kMaxStationNameLength;

// "name:" at the start, with the characters a URI scheme may have; empty when there is none.
QString SchemeOf(const QString& request) {
  static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
  const QRegularExpressionMatch m = scheme.match(request);
  return m.hasMatch() ? m.captured(1).toLower() : QString();
}

QString HostOf(const QString& url) {
  const QString host = QUrl(url).host();
  return host.isEmpty() ? url.left(kMaxNameLength) : host;
}

// Playlist texts are UTF-8 as a rule; a file that is not is read as Latin-1 rather than refused, so
// its addresses still count.
QString Decode(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QString Tidy(QString title) {
  title = title.simplified();
  if (title.size() > kMaxNameLength) title = title.left(kMaxNameLength);
  return title;
}

TOpenResult Fail(const QString& error) { return TOpenResult{std::nullopt, error}; }

TOpenResult ResolveFile(const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  QFile file(path);
  const QFileInfo info(path);
  if (info.isDir()) return Fail(QStringLiteral("“%1”是文件夹，不是播放列表文件。").arg(shown));
  // A pipe or a device would hold the start-up until something writes to it.
  if (info.exists() && !info.isFile()) return Fail(QStringLiteral("“%1”不是播放列表文件。").arg(shown));
  if (!file.open(QIODevice::ReadOnly))
    return Fail(QStringLiteral("无法读取文件“%1”：%2。").arg(shown, file.errorString()));
  // One byte more than the reader takes tells it when the file is too big.
  const QByteArray body = file.read(static_cast<qint64>(player::kMaxPlaylistBytes) + 1);
  // The name's ending stands in for the type a server would send: a plain list of addresses
  // without the "#EXTM3U" head is a playlist because the file is called one.
  const QString suffix = QFileInfo(path).suffix().toLower();
  const std::string type = suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8") ? "audio/x-mpegurl"
                           : suffix == QLatin1String("pls")                                  ? "audio/x-scpls"
                           : suffix == QLatin1String("asx")                                  ? "video/x-ms-asf"
                                                                                             : "";
  const player::TPlaylist playlist =
      player::ParsePlaylist(std::string_view(body.constData(), static_cast<std::size_t>(body.size())), type, "");
  if (playlist.kind == player::EPlaylistKind::None)
    return Fail(QStringLiteral("文件“%1”不是可以打开的播放列表（.pls、.m3u、.m3u8、.asx）。").arg(shown));
  if (playlist.entries.empty())
    return Fail(QStringLiteral("播放列表“%1”中没有可以播放的电台地址（须以 http://、https://、mms://、mmsh:// 或 "
                               "mmst:// 开头）。")
                    .arg(shown));
  const QString url = QString::fromStdString(playlist.entries.front());
  if (!player::StreamAddressProblem(url).isEmpty())
    return Fail(QStringLiteral("播放列表“%1”中的电台地址无法使用：%2").arg(shown, player::StreamAddressProblem(url)));
  QString name = Tidy(PlaylistTitle(body));
  if (name.isEmpty()) name = HostOf(url);
  return TOpenResult{TOpenTarget{url.toStdU16String(), name}, {}};
}

}  // namespace

QStringList OpenableSchemes() {
  return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mms"),
          QStringLiteral("mmsh"), QStringLiteral("mmst"),  QStringLiteral("file")};
}

QStringList OpenableMimeTypes() {
  return {QStringLiteral("audio/x-scpls"),  QStringLiteral("audio/x-mpegurl"),
          QStringLiteral("audio/mpegurl"),  QStringLiteral("application/vnd.apple.mpegurl"),
          QStringLiteral("audio/x-ms-asx"), QStringLiteral("video/x-ms-asf")};
}

TOpenResult ResolveOpenRequest(const QString& request) {
  if (request.toUtf8().size() > player::kMaxStreamAddressBytes)
    return Fail(QStringLiteral("地址太长（超过 %1 字节），无法打开。").arg(player::kMaxStreamAddressBytes));
  if (request.isEmpty()) return Fail(QStringLiteral("没有给出要打开的地址或文件。"));
  const QString scheme = SchemeOf(request);
  if (scheme == QLatin1String("file")) {
    const QUrl uri(request);
    const QString host = uri.host().toLower();
    if (!uri.isValid() || !uri.isLocalFile() || !(host.isEmpty() || host == QLatin1String("localhost")))
      return Fail(QStringLiteral("无法打开“%1”：只能打开本机上的播放列表文件。").arg(request));
    return ResolveFile(uri.toLocalFile());
  }
  // A name with a colon in it is a file when there is such a file; otherwise it is an address.
  if (scheme.isEmpty() || QFileInfo::exists(request)) return ResolveFile(request);
  if (!OpenableSchemes().contains(scheme))
    return Fail(QStringLiteral("不支持“%1:”这种地址。可以打开以 http://、https://、mms://、mmsh:// 或 mmst:// "
                               "开头的电台地址，以及 .pls、.m3u、.m3u8、.asx 播放列表文件。")
                    .arg(scheme));
  if (const QString problem = player::StreamAddressProblem(request); !problem.isEmpty())
    return Fail(QStringLiteral("无法打开“%1”：%2").arg(request, problem));
  return TOpenResult{TOpenTarget{request.toStdU16String(), HostOf(request)}, {}};
}

QString OpenRequestUri(const QString& request, const QString& workingDir) {
  const QString scheme = SchemeOf(request);
  const bool path = scheme.isEmpty() || QFileInfo::exists(QDir(workingDir).filePath(request));
  if (!path) return request;
  return QUrl::fromLocalFile(QDir(workingDir).absoluteFilePath(request)).toString(QUrl::FullyEncoded);
}

QString OpenArgument(const QStringList& arguments) {
  bool options = true;
  for (const QString& a : arguments) {
    if (options && a == QLatin1String("--")) {
      options = false;
      continue;
    }
    if (options && a.startsWith(QLatin1Char('-'))) continue;
    return a;
  }
  return {};
}

QString PlaylistTitle(const QByteArray& body) {
  const QString text = Decode(body.left(static_cast<qsizetype>(player::kMaxPlaylistBytes)));
  static const QRegularExpression asx(QStringLiteral("<title>([^<]*)</title>"),
                                      QRegularExpression::CaseInsensitiveOption);
  if (const QRegularExpressionMatch m = asx.match(text); m.hasMatch()) return Tidy(m.captured(1));
  for (QString line : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
    line = line.trimmed();
    if (line.startsWith(QLatin1String("title1="), Qt::CaseInsensitive)) return Tidy(line.mid(7));
    if (line.startsWith(QLatin1String("#PLAYLIST:"), Qt::CaseInsensitive)) return Tidy(line.mid(10));
    if (line.startsWith(QLatin1String("#EXTINF:"), Qt::CaseInsensitive)) {
      const qsizetype comma = line.indexOf(QLatin1Char(','));
      if (comma >= 0 && !Tidy(line.mid(comma + 1)).isEmpty()) return Tidy(line.mid(comma + 1));
    }
  }
  return {};
}

}  // namespace app
