#pragma once
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <vector>

#include "forms/Component.h"

namespace forms {

// "dir/name@2x.ext" for "dir/name.ext": where the twin of a picture drawn at twice its resolution lives.
QString TwinPath(const QString& path);
// A picture file read by the decoder its name's suffix names; null when it cannot be read.
QImage ReadPicture(const QString& path);

using HICON = std::uintptr_t;

// An icon object. Its handle stays the same for the object's lifetime; what it shows changes with
// Assign, and the platform looks the picture up by handle at the moment it needs it.
class TIcon : public TObject {
 public:
  TIcon();
  ~TIcon() override;
  TIcon(const TIcon&) = delete;
  TIcon& operator=(const TIcon&) = delete;

  HICON Handle() const { return handle_; }
  bool Empty() const { return icon_.isNull(); }
  void Assign(const TIcon* Source);  // nullptr empties the icon
  void LoadFromResource(const QString& path);
  void SetIcon(const QIcon& icon) { icon_ = icon; }
  void Clear();
  const QIcon& Icon() const { return icon_; }

  // The picture behind a handle, or a null icon when the handle is unknown or empty.
  static QIcon FromHandle(HICON h);

 private:
  HICON handle_;
  QIcon icon_;
};

class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* AOwner) : TComponent(AOwner) {}
  int Count() const { return static_cast<int>(images_.size()); }
  void Add(const QPixmap& p) { images_.push_back(p); }
  // Copies the image at Index into Icon; an index the list does not hold leaves the icon empty.
  void GetIcon(int Index, TIcon* Icon) const;

 private:
  std::vector<QPixmap> images_;
};

}  // namespace forms
