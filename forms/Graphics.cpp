#include "forms/Graphics.h"

#include <QFileInfo>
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

void TIcon::LoadFromResource(const QString& path) {
  icon_ = QIcon(path);
  // The twin drawn at twice the size serves 2x screens and hosts that ask for a larger icon.
  if (const QString twin = TwinPath(path); QFileInfo::exists(twin)) icon_.addFile(twin);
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
