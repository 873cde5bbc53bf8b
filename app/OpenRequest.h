#pragma once
// A stream the listener asks for from outside the window: a URL or a playlist file given on the
// command line, handed over by a second start, or sent by the desktop's media controls.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace app {

// What the player tunes to, and the name the face and the tray show for it: the playlist's own
// title when the file gives one, otherwise the stream's host.
struct TOpenTarget {
  std::u16string url;
  QString name;
};

struct TOpenResult {
  std::optional<TOpenTarget> target;
  QString error;  // a sentence for the listener when there is no target
};

// The URL schemes and playlist types the program opens (also what the media controls announce).
QStringList OpenableSchemes();
QStringList OpenableMimeTypes();

// request: an http, https, mms, mmsh or mmst URL, a file: URI, or a path to a .pls, .m3u, .m3u8 or
// .asx file. A file is read here (at most the size the playlist reader takes) and the playlist
// reader picks the entry; a URL is taken as it is, the engine meets whatever it serves.
TOpenResult ResolveOpenRequest(const QString& request);

// The request as a URI that another process can resolve: a relative path becomes an absolute
// file: URI against workingDir; URLs are passed through unchanged.
QString OpenRequestUri(const QString& request, const QString& workingDir);

// The one stream argument of a command line (without the program's name), or empty when there is
// none. Qt has already taken its own options out.
QString OpenArgument(const QStringList& arguments);

// The title a playlist gives itself: PLS "Title1", M3U "#EXTINF" or "#PLAYLIST", ASX <title>.
// Empty when it gives none.
QString PlaylistTitle(const QByteArray& body);

}  // namespace app
