/*
 * Gives tests a built window and short ways to its controls, their accessible interfaces and
 * actions. Getters receive the form as an argument instead of holding a control, so a table of
 * them stays usable after Build makes a new form. ShowActive comes before key or focus checks,
 * because QApplication::focusWidget() is null while no window of the program is active.
 */
#pragma once
// The fixture of the window's tests for assistive technologies and the keyboard: the real window,
// shown and active (so that it has the keyboard focus), and small helpers to name its controls.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWindow>
#include <functional>
#include <string>

#include "app/MainForm.h"
#include "forms/Form.h"
#include "tests/app/MainWindowFixture.h"

namespace apptest {

using app::TForm1;
using forms::TControl;

using Getter = std::function<TControl*(TForm1&)>;

template <class T>
Getter Of(T* TForm1::*member) {
  return [member](TForm1& f) -> TControl* { return f.*member; };
}
inline Getter Row(int row) {
  return [row](TForm1& f) -> TControl* { return f.StationLabel(row); };
}

inline QAccessibleInterface* Iface(TControl* c) { return QAccessible::queryAccessibleInterface(c); }
inline QStringList Actions(TControl* c) { return Iface(c)->actionInterface()->actionNames(); }
inline const QString& Press() { return QAccessibleActionInterface::pressAction(); }
inline const QString& ShowMenu() { return QAccessibleActionInterface::showMenuAction(); }
inline const QString& Focus() { return QAccessibleActionInterface::setFocusAction(); }

class AccessTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    scriptStatus = true;
    MainWindowFixture::SetUp();
    Build();
  }
  void ShowActive() {
    Show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void Expand() {
    // Image14 also collapses, so call this on a compact window; a failed wait returns from this
    // helper but not from the test.
    form->Image14Click(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->size() == QSize(580, 378); }, 20000));
  }
  void Key(int key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(Win(), Qt::Key(key), mods); }
  // Null when the focused widget is no TControl.
  TControl* Focused() { return dynamic_cast<TControl*>(QApplication::focusWidget()); }
  std::string FocusedName() {
    TControl* c = Focused();
    return c ? c->Name : "(form)";
  }
};

}  // namespace apptest
