#pragma once
// A popup menu component exported on the session bus as a com.canonical.dbusmenu, the menu that
// StatusNotifier hosts (GNOME Shell's AppIndicator extension, Xfce, Cinnamon, MATE, Plasma) show
// for an item whose Menu property names it. The exported menu mirrors the component: one entry per
// item in order (ids 1..n under the root 0), the caption with its access key written the D-Bus menu
// way, enabled and visible as the item says. A "clicked" event runs the item's own click handler on
// the UI thread, after the bus call has been answered, just as a pick in the popup does.

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace forms {
class TPopupMenu;
class TMenuItem;
}  // namespace forms

namespace shell {

// (ia{sv}av): an entry, its properties and its children, each child a variant holding the same.
struct DBusMenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<DBusMenuLayout> children;
};
// (ia{sv}): an entry's properties.
struct DBusMenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
// (ias): the names of properties an entry no longer has.
struct DBusMenuItemRemovedProperties {
  int id = 0;
  QStringList names;
};
// (isvu): one event of EventGroup.
struct DBusMenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};

QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuLayout& v);
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuLayout& v);
QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuItemProperties& v);
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuItemProperties& v);
QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuItemRemovedProperties& v);
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuItemRemovedProperties& v);
QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuEvent& v);
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuEvent& v);

// Registers the types above with Qt's D-Bus type system; safe to call more than once.
void RegisterDBusMenuTypes();

// The caption as a D-Bus menu label: "&x" marks the access key as "_x", "&&" is a literal "&",
// and a literal "_" is doubled.
QString DBusMenuLabel(const QString& Caption);

class DBusMenuExporter : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  // Menu may be nullptr (an empty menu). The exporter follows the menu's changes and lets go of it
  // when the menu is destroyed.
  explicit DBusMenuExporter(forms::TPopupMenu* Menu, QObject* parent = nullptr);
  ~DBusMenuExporter() override;
  DBusMenuExporter(const DBusMenuExporter&) = delete;
  DBusMenuExporter& operator=(const DBusMenuExporter&) = delete;

  void SetMenu(forms::TPopupMenu* Menu);
  forms::TPopupMenu* Menu() const { return menu_; }
  uint Revision() const { return revision_; }
  // Whether the id names the root (0) or one of the entries.
  bool Known(int id) const { return id == 0 || ItemOf(id) != nullptr; }
  // Known(id), answering a bus call that names an unknown id with com.canonical.dbusmenu.UnknownId.
  bool CheckCallersId(int id);

  // The D-Bus interface, called through the adaptor.
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, DBusMenuLayout& layout);
  QList<DBusMenuItemProperties> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
  QDBusVariant GetProperty(int id, const QString& name);
  void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
  QList<int> EventGroup(const QList<DBusMenuEvent>& events);
  bool AboutToShow(int id);
  void AboutToShowGroup(const QList<int>& ids, QList<int>& updatesNeeded, QList<int>& idErrors);

 Q_SIGNALS:
  // Spelled as the adaptor spells them, so that its signals relay these.
  void ItemsPropertiesUpdated(const QList<shell::DBusMenuItemProperties>& updatedProps,
                              const QList<shell::DBusMenuItemRemovedProperties>& removedProps);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  forms::TMenuItem* ItemOf(int id) const;
  int IdOf(const forms::TMenuItem* item) const;
  QVariantMap PropertiesOf(int id, const QStringList& names) const;
  DBusMenuLayout LayoutOf(int id, int depth, const QStringList& names) const;
  // Runs the item's handler once the bus call that asked for it has been answered.
  bool Activate(int id);
  void Changed(int change, forms::TMenuItem* item);
  void Detach();

  forms::TPopupMenu* menu_ = nullptr;
  int listener_ = 0;
  uint revision_ = 1;
  // The properties last published per entry, so that a change reports what changed and what went.
  QMap<int, QVariantMap> published_;
};

// Unknown ids are answered with the error com.canonical.dbusmenu.UnknownId.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ Version)
  Q_PROPERTY(QString TextDirection READ TextDirection)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

 public:
  explicit DBusMenuAdaptor(DBusMenuExporter* exporter);

  uint Version() const { return 3; }
  QString TextDirection() const;
  QString Status() const { return QStringLiteral("normal"); }
  QStringList IconThemePath() const { return {}; }

 public Q_SLOTS:
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, shell::DBusMenuLayout& layout);
  QList<shell::DBusMenuItemProperties> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
  QDBusVariant GetProperty(int id, const QString& name);
  void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
  QList<int> EventGroup(const QList<shell::DBusMenuEvent>& events);
  bool AboutToShow(int id);
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

 Q_SIGNALS:
  void ItemsPropertiesUpdated(const QList<shell::DBusMenuItemProperties>& updatedProps,
                              const QList<shell::DBusMenuItemRemovedProperties>& removedProps);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  bool Check(int id) { return exporter_->CheckCallersId(id); }

  DBusMenuExporter* exporter_;
};

}  // namespace shell

Q_DECLARE_METATYPE(shell::DBusMenuLayout)
Q_DECLARE_METATYPE(shell::DBusMenuItemProperties)
Q_DECLARE_METATYPE(shell::DBusMenuItemRemovedProperties)
Q_DECLARE_METATYPE(shell::DBusMenuEvent)
