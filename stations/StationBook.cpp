/*
 * Lays the listener's edits over the built-in station table and keeps them in a small text file.
 * Load parses into a local array and adopts it whole only when every section passes the name,
 * address and id checks defined here, so a bad file changes no row. The getters look in edits_
 * first and fall back to kStations. SetEdit and Restore change memory and then call Save, which
 * writes the complete set of edits, or removes the file when none are left.
 */
#include "stations/StationBook.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

namespace player {
namespace {

// Leaves ample room for a full file: a row needs at most 96 bytes of name (32 UTF-16 units of up
// to three bytes), 2048 of address and 36 of id, so ten rows with their keys stay under 24 KB.
constexpr qint64 kMaxFileBytes = 64 * 1024;
constexpr char kHeader[] = "# Velnor: preset stations changed by the listener; rows not listed are as built.\n";

// Line and paragraph separators have Unicode categories of their own, so they are named besides
// the control characters. A line break inside a value would split it over two lines of the file.
bool HasControl(const QString& s) {
  for (const QChar c : s)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      return true;
  return false;
}

}  // namespace

QString StationNameProblem(const QString& name) {
  if (name.trimmed().isEmpty()) return QStringLiteral("电台名称不能为空。");
  if (name.size() > kMaxStationNameLength)
    return QStringLiteral("电台名称最多%1个字符，现在是%2个。").arg(kMaxStationNameLength).arg(name.size());
  if (HasControl(name)) return QStringLiteral("电台名称不能含有换行或控制字符。");
  return {};
}

QString StreamAddressProblem(const QString& url) {
  const QString kSchemes = QStringLiteral("http://、https://、mms://、mmsh:// 或 mmst://");
  if (url.isEmpty()) return QStringLiteral("电台地址不能为空。");
  if (url.toUtf8().size() > kMaxStreamAddressBytes)
    return QStringLiteral("电台地址太长：最多%1字节。").arg(kMaxStreamAddressBytes);
  if (HasControl(url) || url.contains(QLatin1Char(' ')))
    return QStringLiteral("电台地址不能含有空格、换行或控制字符。");
  const qsizetype colon = url.indexOf(QLatin1Char(':'));
  const QString scheme = colon > 0 ? url.left(colon).toLower() : QString();
  static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mms"),
                                   QStringLiteral("mmsh"), QStringLiteral("mmst")};
  if (!allowed.contains(scheme)) return QStringLiteral("不支持这种地址。电台地址须以 %1 开头。").arg(kSchemes);
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty() || !url.mid(colon).startsWith(QStringLiteral("://")))
    return QStringLiteral("电台地址不完整：须是 %1 后接服务器名，例如 http://radio.example.net:8000/live。")
        .arg(kSchemes);
  return {};
}

bool IsDirectoryStationId(const QString& id) {
  static const QRegularExpression pattern(
      QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
  return pattern.match(id).hasMatch();
}

TStationBook::TStationBook(QString path) : path_(std::move(path)) {}

QString TStationBook::Load() {
  if (path_.isEmpty() || !QFileInfo::exists(path_)) return {};
  QString why;
  std::array<std::optional<TStationEdit>, kStationCount> read{};
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) {
    why = QStringLiteral("无法读取（%1）").arg(file.errorString());
  } else if (file.size() > kMaxFileBytes) {
    why = QStringLiteral("文件过大");
  } else {
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) why = QStringLiteral("不是 UTF-8 文本");
    int row = -1;  // the section being read, 0-based
    int lineNo = 0;
    for (QString line : text.split(QLatin1Char('\n'))) {
      // A decoding error found above stops the loop at once, so its message is not replaced by a
      // line number.
      if (!why.isEmpty()) break;
      ++lineNo;
      if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
      if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
      const QString bad = QStringLiteral("第%1行有误").arg(lineNo);
      if (line.startsWith(QLatin1Char('['))) {
        bool ok = false;
        const int n = line.endsWith(QLatin1Char(']')) ? line.mid(1, line.size() - 2).toInt(&ok) : 0;
        // A number that does not parse, lies outside 1 to 10 or repeats an earlier section spoils
        // the whole file. [3] becomes row 2.
        if (!ok || n < 1 || n > static_cast<int>(kStationCount) || read[static_cast<std::size_t>(n - 1)]) {
          why = bad;
          break;
        }
        row = n - 1;
        read[static_cast<std::size_t>(row)] = TStationEdit{};
        continue;
      }
      // Splits at the first '=', so an address ending in "?id=5" keeps its own.
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (row < 0 || eq < 0) {
        why = bad;
        break;
      }
      TStationEdit& edit = *read[static_cast<std::size_t>(row)];
      const QString key = line.left(eq);
      QString* field = key == QLatin1String("name")   ? &edit.name
                       : key == QLatin1String("url")  ? &edit.url
                       : key == QLatin1String("uuid") ? &edit.stationId
                                                      : nullptr;
      // Null means the key has not been seen in this section; a non-null field is therefore a
      // duplicate. That is why an empty value is stored below as empty and not as null.
      if (!field || !field->isNull()) {
        why = bad;
        break;
      }
      *field = line.mid(eq + 1);
      if (field->isNull()) *field = QStringLiteral("");
    }
    // A section without name or url still holds a null string and fails here as empty, while a
    // missing uuid is allowed.
    for (std::size_t i = 0; why.isEmpty() && i < kStationCount; ++i)
      if (read[i] && (!StationNameProblem(read[i]->name).isEmpty() || !StreamAddressProblem(read[i]->url).isEmpty() ||
                      (!read[i]->stationId.isNull() && !IsDirectoryStationId(read[i]->stationId))))
        why = QStringLiteral("第%1个电台的名称或地址无效").arg(i + 1);
  }
  if (why.isEmpty()) {
    edits_ = read;
    return {};
  }
  // Windows does not rename a file that is still open.
  file.close();
  // Kept for the listener to look at or mend; the next save starts a fresh file.
  const QString aside =
      path_ + QStringLiteral(".broken-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  // QFile::rename refuses to replace an existing file, so a name already taken leads to the
  // refusal below and not to a lost copy.
  if (QFile::rename(path_, aside)) {
    setAside_ = aside;
    return QStringLiteral("电台设置文件“%1”%2，现使用内置电台。原文件已改名保存为“%3”。").arg(path_, why, aside);
  }
  saveRefused_ = true;
  return QStringLiteral("电台设置文件“%1”%2，现使用内置电台。该文件无法改名，已原样保留；本次对电台的修改不会保存。")
      .arg(path_, why);
}

// at() throws for an index outside the table; a negative one becomes a huge unsigned value and
// throws too.
QString TStationBook::ListCaption(int index) const {
  const auto& e = edits_.at(static_cast<std::size_t>(index));
  return e ? e->name : QString::fromStdString(kStations.at(static_cast<std::size_t>(index)).listCaption);
}

QString TStationBook::DisplayName(int index) const {
  const auto& e = edits_.at(static_cast<std::size_t>(index));
  return e ? e->name : QString::fromStdString(kStations.at(static_cast<std::size_t>(index)).displayName);
}

std::string TStationBook::TrayHint(int index) const {
  const auto& e = edits_.at(static_cast<std::size_t>(index));
  // The qualifier is needed because the member hides the free function of the same name.
  return e ? player::TrayHint(e->name.toStdString()) : kStations.at(static_cast<std::size_t>(index)).trayHint;
}

std::u16string TStationBook::URL(int index) const {
  const auto& e = edits_.at(static_cast<std::size_t>(index));
  return e ? e->url.toStdU16String() : StreamURL(kStations.at(static_cast<std::size_t>(index)));
}

bool TStationBook::HasEdits() const {
  for (const auto& e : edits_)
    if (e) return true;
  return false;
}

QString TStationBook::SetEdit(int index, const TStationEdit& edit) {
  edits_.at(static_cast<std::size_t>(index)) = edit;
  return Save();
}

QString TStationBook::Restore(int index) {
  auto& e = edits_.at(static_cast<std::size_t>(index));
  if (!e) return {};
  e.reset();
  return Save();
}

QString TStationBook::Save() {
  if (path_.isEmpty()) return {};
  // Tested before HasEdits, so restoring the last edited row does not delete the file that Load
  // had to leave in place.
  if (saveRefused_)
    return QStringLiteral("修改只在本次运行有效：电台设置文件“%1”无法读取，为免覆盖未作保存。").arg(path_);
  if (!HasEdits()) {
    if (QFile::exists(path_) && !QFile::remove(path_)) return QStringLiteral("无法删除电台设置文件“%1”。").arg(path_);
    return {};
  }
  const QFileInfo info(path_);
  if (!QDir().mkpath(info.absolutePath()))
    return QStringLiteral("无法保存电台设置：无法建立文件夹“%1”。").arg(info.absolutePath());
  QByteArray out(kHeader);
  for (std::size_t i = 0; i < kStationCount; ++i) {
    if (!edits_[i]) continue;
    out += "\n[" + QByteArray::number(static_cast<int>(i + 1)) + "]\n";
    out += "name=" + edits_[i]->name.toUtf8() + "\n";
    out += "url=" + edits_[i]->url.toUtf8() + "\n";
    // Left out when empty, because Load refuses a "uuid=" line without a valid id.
    if (!edits_[i]->stationId.isEmpty()) out += "uuid=" + edits_[i]->stationId.toUtf8() + "\n";
  }
  QSaveFile file(path_);
  // Unbuffered: a write that fails (a full disk) fails here, where it is seen; Qt's buffered
  // final flush in commit() can lose the error and put the short file in place.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(out) != out.size() || !file.commit())
    return QStringLiteral("无法保存电台设置到“%1”（%2）；修改只在本次运行有效。").arg(path_, file.errorString());
  return {};
}

}  // namespace player
