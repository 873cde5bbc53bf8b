/*
 * Serves a popup menu over D-Bus and turns clicks from the bus into clicks on its items. A bus
 * call enters the adaptor, which refuses an unknown id where a single one is named, and goes on to
 * the exporter, which reads the live menu. In the other direction the menu's listener calls
 * Changed(), which raises the revision, updates published_ and emits signals that the adaptor
 * relays. Ids are positions, so they hold only while the item list stays the same.
 */
#include "shell/DBusMenu.h"

#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMetaObject>

#include "forms/Application.h"
#include "forms/Menus.h"

namespace shell {

QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuLayout& v) {
  a.beginStructure();
  a << v.id << v.properties;
  // The element type is named so that an entry without children still writes a typed, empty array.
  a.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const DBusMenuLayout& child : v.children) a << QDBusVariant(QVariant::fromValue(child));
  a.endArray();
  a.endStructure();
  return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuLayout& v) {
  a.beginStructure();
  a >> v.id >> v.properties;
  v.children.clear();
  a.beginArray();
  while (!a.atEnd()) {
    QDBusVariant child;
    a >> child;
    DBusMenuLayout layout;
    // The variant holds a structure Qt has not decoded yet, as a QDBusArgument; reading it into
    // layout calls this operator again, one level down.
    child.variant().value<QDBusArgument>() >> layout;
    v.children.append(layout);
  }
  a.endArray();
  a.endStructure();
  return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuItemProperties& v) {
  a.beginStructure();
  a << v.id << v.properties;
  a.endStructure();
  return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuItemProperties& v) {
  a.beginStructure();
  a >> v.id >> v.properties;
  a.endStructure();
  return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuItemRemovedProperties& v) {
  a.beginStructure();
  a << v.id << v.names;
  a.endStructure();
  return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuItemRemovedProperties& v) {
  a.beginStructure();
  a >> v.id >> v.names;
  a.endStructure();
  return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuEvent& v) {
  a.beginStructure();
  a << v.id << v.eventId << v.data << v.timestamp;
  a.endStructure();
  return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuEvent& v) {
  a.beginStructure();
  a >> v.id >> v.eventId >> v.data >> v.timestamp;
  a.endStructure();
  return a;
}

void RegisterDBusMenuTypes() {
  // The initialiser runs once, at the first call. A list type needs its own registration besides
  // that of its element.
  static const bool once = [] {
    qDBusRegisterMetaType<DBusMenuLayout>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
    qDBusRegisterMetaType<DBusMenuItemRemovedProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemRemovedProperties>>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<QList<DBusMenuEvent>>();
    qDBusRegisterMetaType<QList<int>>();
    return true;
  }();
  (void)once;
}

// Examples: "&Play" gives "_Play", "A && B" gives "A & B", "a_b" gives "a__b", and "&_" gives
// "___", the marker followed by a doubled underscore.
QString DBusMenuLabel(const QString& Caption) {
  QString out;
  out.reserve(Caption.size() + 2);
  for (qsizetype i = 0; i < Caption.size(); ++i) {
    const QChar c = Caption[i];
    if (c == QLatin1Char('&')) {
      if (i + 1 >= Caption.size()) break;  // a trailing "&" marks nothing
      const QChar next = Caption[++i];
      if (next == QLatin1Char('&')) {
        out += QLatin1Char('&');
      } else {
        out += QLatin1Char('_');
        out += next;
        if (next == QLatin1Char('_')) out += QLatin1Char('_');
      }
    } else if (c == QLatin1Char('_')) {
      out += QStringLiteral("__");
    } else {
      out += c;
    }
  }
  return out;
}

// --- the exported menu ---------------------------------------------------------------------------

DBusMenuExporter::DBusMenuExporter(forms::TPopupMenu* Menu, QObject* parent) : QObject(parent) {
  RegisterDBusMenuTypes();
  // The adaptor is a child of this object, which deletes it; Qt finds it there when the object is
  // registered on the bus.
  new DBusMenuAdaptor(this);
  SetMenu(Menu);
}

DBusMenuExporter::~DBusMenuExporter() { Detach(); }

void DBusMenuExporter::Detach() {
  // Removing needs a live menu, so Changed() clears both fields when the menu is destroyed and
  // this then does nothing.
  if (menu_ && listener_) menu_->RemoveChangeListener(listener_);
  menu_ = nullptr;
  listener_ = 0;
}

void DBusMenuExporter::SetMenu(forms::TPopupMenu* Menu) {
  // Also the way out for a new exporter given nullptr: nothing is emitted and the revision stays
  // 1.
  if (Menu == menu_) return;
  Detach();
  menu_ = Menu;
  if (menu_)
    listener_ = menu_->AddChangeListener(
        [this](forms::TPopupMenu::TChange change, forms::TMenuItem* item) { Changed(static_cast<int>(change), item); });
  // Treated as a change of the whole list: published_ is filled afresh and hosts are told to fetch
  // the layout again.
  Changed(static_cast<int>(forms::TPopupMenu::TChange::Items), nullptr);
}

forms::TMenuItem* DBusMenuExporter::ItemOf(int id) const {
  // Entry ids start at 1, so id 3 is Items()[2]. The root's 0 must be refused here, since id - 1
  // would turn into a huge index.
  if (!menu_ || id < 1 || static_cast<std::size_t>(id) > menu_->Items().size()) return nullptr;
  return menu_->Items()[static_cast<std::size_t>(id - 1)].get();
}

int DBusMenuExporter::IdOf(const forms::TMenuItem* item) const {
  if (!menu_) return -1;
  const auto& items = menu_->Items();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == item) return static_cast<int>(i + 1);
  return -1;
}

// An unknown id gives an empty map. An empty names list asks for everything; otherwise names the
// entry does not have are left out without an error.
QVariantMap DBusMenuExporter::PropertiesOf(int id, const QStringList& names) const {
  QVariantMap all;
  if (id == 0) {
    all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  } else if (const forms::TMenuItem* item = ItemOf(id)) {
    all.insert(QStringLiteral("label"), DBusMenuLabel(item->Caption()));
    all.insert(QStringLiteral("enabled"), item->Enabled());
    all.insert(QStringLiteral("visible"), item->Visible());
  }
  if (names.isEmpty()) return all;
  QVariantMap asked;
  for (const QString& n : names)
    if (all.contains(n)) asked.insert(n, all.value(n));
  return asked;
}

// Depth 1 lists the entries with depth 0; -1 passes on -2, which changes nothing as entries have
// no children.
DBusMenuLayout DBusMenuExporter::LayoutOf(int id, int depth, const QStringList& names) const {
  DBusMenuLayout layout;
  layout.id = id;
  layout.properties = PropertiesOf(id, names);
  // Only the root has children; a depth of -1 means all levels, 0 the entry alone.
  if (id == 0 && depth != 0 && menu_)
    for (std::size_t i = 1; i <= menu_->Items().size(); ++i)
      layout.children.append(LayoutOf(static_cast<int>(i), depth - 1, names));
  return layout;
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                 DBusMenuLayout& layout) {
  layout = LayoutOf(parentId, recursionDepth, propertyNames);
  return revision_;
}

QList<DBusMenuItemProperties> DBusMenuExporter::GetGroupProperties(const QList<int>& ids,
                                                                   const QStringList& propertyNames) {
  QList<DBusMenuItemProperties> out;
  // No ids asks for every entry.
  QList<int> wanted = ids;
  if (wanted.isEmpty() && menu_)
    for (std::size_t i = 0; i <= menu_->Items().size(); ++i) wanted.append(static_cast<int>(i));
  for (int id : wanted)
    if (Known(id)) out.append({id, PropertiesOf(id, propertyNames)});
  return out;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString& name) {
  return QDBusVariant(PropertiesOf(id, {}).value(name));
}

// True means that the click was queued, not that a handler ran. The root has no item, so id 0
// gives false.
bool DBusMenuExporter::Activate(int id) {
  const forms::TMenuItem* item = ItemOf(id);
  if (!item) return false;
  // The host waits for the answer to this call; a handler that opens a modal box must not hold it.
  QMetaObject::invokeMethod(
      this,
      [this, id] {
        // Looked up again, since the menu may have changed or gone before the queued call runs.
        // With this as the context object, Qt drops the call if the exporter is deleted first.
        forms::TMenuItem* picked = ItemOf(id);
        if (picked && picked->Enabled() && picked->Visible()) forms::InvokeHandler([picked] { picked->Click(); });
      },
      Qt::QueuedConnection);
  return true;
}

void DBusMenuExporter::Event(int id, const QString& eventId, const QDBusVariant& /*data*/, uint /*timestamp*/) {
  if (eventId == QLatin1String("clicked")) Activate(id);
}

// One unknown id does not stop the rest: with three entries, events for 2 and 9 handle 2 and
// return 9.
QList<int> DBusMenuExporter::EventGroup(const QList<DBusMenuEvent>& events) {
  QList<int> idErrors;
  for (const DBusMenuEvent& e : events) {
    if (!Known(e.id))
      idErrors.append(e.id);
    else
      Event(e.id, e.eventId, e.data, e.timestamp);
  }
  return idErrors;
}

bool DBusMenuExporter::AboutToShow(int /*id*/) {
  // The exported menu follows every change of the component as it happens: nothing to refresh.
  return false;
}

void DBusMenuExporter::AboutToShowGroup(const QList<int>& ids, QList<int>& updatesNeeded, QList<int>& idErrors) {
  updatesNeeded.clear();
  idErrors.clear();
  for (int id : ids)
    if (!Known(id)) idErrors.append(id);
}

void DBusMenuExporter::Changed(int change, forms::TMenuItem* item) {
  using C = forms::TPopupMenu::TChange;
  if (change == static_cast<int>(C::Destroyed)) {
    // The component is being destroyed: its listener goes with it.
    listener_ = 0;
    // Going on from here publishes an empty menu: no entries, and a LayoutUpdated for the root.
    menu_ = nullptr;
  }
  ++revision_;
  if (change == static_cast<int>(C::Item)) {
    const int id = IdOf(item);
    if (id < 1) return;
    const QVariantMap now = PropertiesOf(id, {});
    // Example: item 2 gets disabled. Only "enabled" differs from published_[2], so updated holds
    // enabled = false and nothing else. A key absent from before compares as an invalid value and
    // is reported too.
    const QVariantMap before = published_.value(id);
    DBusMenuItemProperties updated{id, {}};
    DBusMenuItemRemovedProperties removed{id, {}};
    for (auto it = now.cbegin(); it != now.cend(); ++it)
      if (before.value(it.key()) != it.value()) updated.properties.insert(it.key(), it.value());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
      if (!now.contains(it.key())) removed.names.append(it.key());
    published_[id] = now;
    QList<DBusMenuItemProperties> u;
    QList<DBusMenuItemRemovedProperties> r;
    if (!updated.properties.isEmpty()) u.append(updated);
    if (!removed.names.isEmpty()) r.append(removed);
    if (!u.isEmpty() || !r.isEmpty()) Q_EMIT ItemsPropertiesUpdated(u, r);
    return;
  }
  // Positions may have shifted, so the old snapshots may belong to other items.
  published_.clear();
  if (menu_)
    for (std::size_t i = 1; i <= menu_->Items().size(); ++i)
      published_[static_cast<int>(i)] = PropertiesOf(static_cast<int>(i), {});
  Q_EMIT LayoutUpdated(revision_, 0);
}

// A direct call from inside the program gets false and no reply. sendErrorReply() also keeps Qt
// from sending the method's normal result.
bool DBusMenuExporter::CheckCallersId(int id) {
  if (Known(id)) return true;
  // The call is delivered to this object (its adaptor's parent), so the bus context is here.
  if (calledFromDBus())
    sendErrorReply(QStringLiteral("com.canonical.dbusmenu.UnknownId"), QStringLiteral("No menu entry %1").arg(id));
  return false;
}

// --- the bus side --------------------------------------------------------------------------------

DBusMenuAdaptor::DBusMenuAdaptor(DBusMenuExporter* exporter) : QDBusAbstractAdaptor(exporter), exporter_(exporter) {
  // Relays exporter signals whose signatures match this class's own; a signal renamed on one side
  // only would stop reaching the bus.
  setAutoRelaySignals(true);
}

QString DBusMenuAdaptor::TextDirection() const {
  return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                DBusMenuLayout& layout) {
  // The 0 is not sent to a bus caller: the error reply has already gone out.
  if (!Check(parentId)) return 0;
  return exporter_->GetLayout(parentId, recursionDepth, propertyNames, layout);
}

QList<DBusMenuItemProperties> DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                                  const QStringList& propertyNames) {
  return exporter_->GetGroupProperties(ids, propertyNames);
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
  if (!Check(id)) return {};
  return exporter_->GetProperty(id, name);
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp) {
  if (!Check(id)) return;
  exporter_->Event(id, eventId, data, timestamp);
}

QList<int> DBusMenuAdaptor::EventGroup(const QList<DBusMenuEvent>& events) { return exporter_->EventGroup(events); }

bool DBusMenuAdaptor::AboutToShow(int id) {
  if (!Check(id)) return false;
  return exporter_->AboutToShow(id);
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
  // Qt sends the return value as the first output and the reference parameter as the second, so
  // the updates come before the errors.
  QList<int> updatesNeeded;
  exporter_->AboutToShowGroup(ids, updatesNeeded, idErrors);
  return updatesNeeded;
}

}  // namespace shell
