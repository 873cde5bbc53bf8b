#include "forms/Graphics.h"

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
void TIcon::LoadFromResource(const QString& path) { icon_ = QIcon(path); }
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
