#include "forms/Graphics.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <map>

namespace forms {
namespace {
std::map<HICON, TIcon*>& Registry() {
  static std::map<HICON, TIcon*> r;
  return r;
}
HICON g_nextIcon = 0x5000;
}  // namespace

TIcon::TIcon() : handle_(++g_nextIcon) { Registry()[handle_] = this; }
TIcon::~TIcon() { Registry().erase(handle_); }

void TIcon::Assign(const TIcon* Source) { icon_ = Source ? Source->icon_ : QIcon(); }
QString TwinPath(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (dot <= slash + 1) return path + QStringLiteral("@2x");
  return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QImage ReadPicture(const QString& path) {
  // The decoder is the one the name's suffix gives: finding one by content asks every installed
  // image-format plugin about the file, which loads them all, and ours are all PNG or BMP.
  QImageReader reader(path);
  reader.setAutoDetectImageFormat(false);
  reader.setFormat(QFileInfo(path).suffix().toLower().toLatin1());
  return reader.read();
}

void TIcon::LoadFromResource(const QString& path) {
  // Read as pictures: an icon that reads a file itself looks for its format by content.
  icon_ = QIcon();
  if (const QImage image = ReadPicture(path); !image.isNull()) icon_.addPixmap(QPixmap::fromImage(image));
  // The twin drawn at twice the size serves 2x screens and hosts that ask for a larger icon.
  if (const QString twin = TwinPath(path); QFileInfo::exists(twin)) {
    if (const QImage image = ReadPicture(twin); !image.isNull()) icon_.addPixmap(QPixmap::fromImage(image));
  }
}
void TIcon::Clear() { icon_ = QIcon(); }

QIcon TIcon::FromHandle(HICON h) {
  auto it = Registry().find(h);
  return it == Registry().end() ? QIcon() : it->second->icon_;
}

void TImageList::GetIcon(int Index, TIcon* Icon) const {
  if (!Icon) return;
  if (Index < 0 || Index >= Count()) {
    Icon->Clear();
    return;
  }
  Icon->SetIcon(QIcon(images_[static_cast<size_t>(Index)]));
}

}  // namespace forms
