#!/usr/bin/python3
"""The player's window as a screen reader finds it over AT-SPI, and worked the way one works it.

  a11y.py tree <file>            waits for the window, writes its accessible tree to the file
  a11y.py check                  every control is there by name and role, with its states and actions
  a11y.py press <name>           the Press action of the control of that name (or description;
                                 "role|name" for the one of that role)
  a11y.py menu <name>            its ShowMenu action
  a11y.py states <name>          its states, one a line
  a11y.py text <name>            its text (Text interface), else its name
  a11y.py value <name> [value]   the slider's value; with a value, sets it first
  a11y.py menu-press <entry> --control <name>
  a11y.py menu-press <entry> <command...>
                                 opens a popup menu (the control's ShowMenu action, or a command
                                 such as a right click with xdotool) and presses its entry

Exit status 0 on success; 1 with the reasons on stderr; 2 when the window is not (yet) on the bus.
Debian's python3-pyatspi lives with the system's Python: run this with /usr/bin/python3.
"""
import subprocess
import sys
import time

import pyatspi

APP_NAME = 'Velnor'
ROWS = ['石家庄音乐台', '天津音乐电台', 'QQ -- 欢乐派对', 'QQ -- 音乐休闲', 'QQ -- 秀Radio', '台北之音音乐台',
        'CRI都市流行频率', 'CRI怀旧金曲频率', 'CRI乡村民谣频率', 'Velnor Quelfa']
# (name, role, actions, states it must have): the controls that have their own name.
CONTROLS = [
    ('播放', 'push button', ['Press', 'SetFocus'], ['focusable']),
    ('停止', 'push button', ['Press', 'SetFocus'], ['focusable']),
    ('静音', 'push button', ['Press', 'SetFocus'], ['focusable']),
    ('音量', 'slider', ['SetFocus'], ['focusable']),
    ('查看节目表', 'push button', ['Press', 'SetFocus'], ['focusable', 'expandable']),
    ('主页', 'push button', ['Press', 'SetFocus'], ['focusable']),
    ('隐藏到托盘', 'push button', ['Press', 'SetFocus'], ['focusable']),
    ('关闭', 'push button', ['Press', 'SetFocus'], ['focusable']),
    ('关闭列表', 'push button', [], []),
    ('节目表', 'image', [], []),
    ('关闭节目表', 'push button', [], []),
    ('播放列表', 'list', [], []),
    ('立体声', 'label', [], []),
] + [(r, 'list item', [], ['selectable']) for r in ROWS]
# (description, role): the live texts, whose names are what they show.
LIVE = [('播放状态', 'status bar'), ('播放时间', 'label'), ('正在收听', 'label')]


def fail(msg, code=1):
    print(msg, file=sys.stderr)
    sys.exit(code)


def fresh(acc):
    try:
        acc.clear_cache()
    except Exception:
        pass
    return acc


def window():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        try:
            fresh(app)
            if app.name != APP_NAME:
                continue
            for w in app:
                if w is not None and fresh(w).name == APP_NAME and w.getRoleName() in ('window', 'frame'):
                    return w
        except Exception:
            continue
    return None


def walk(acc, depth=0):
    yield acc, depth
    fresh(acc)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def states(acc):
    return sorted(pyatspi.stateToString(s) for s in fresh(acc).getState().getStates())


def actions(acc):
    try:
        a = acc.queryAction()
    except NotImplementedError:
        return []
    return [a.getName(i) for i in range(a.nActions)]


def text_of(acc):
    try:
        t = acc.queryText()
    except NotImplementedError:
        return None
    return t.getText(0, -1)


def value_of(acc):
    try:
        return acc.queryValue()
    except NotImplementedError:
        return None


def find(name):
    w = window()
    if w is None:
        fail('the window is not on the accessibility bus', 2)
    everything = [acc for acc, _ in walk(w)]
    role = None
    if '|' in name:
        role, name = name.split('|', 1)
    for acc in everything:
        if fresh(acc).name == name and role in (None, acc.getRoleName()):
            return acc
    # The live texts are named by what they show; they are found by their description.
    for acc in everything:
        if acc.description == name:
            return acc
    fail('no control named %r' % name)


def describe(acc):
    parts = ['[%s]' % acc.getRoleName(), repr(acc.name)]
    if acc.description:
        parts.append('description=%r' % acc.description)
    t = text_of(acc)
    if t is not None:
        parts.append('text=%r' % t)
    v = value_of(acc)
    if v is not None:
        parts.append('value=%g (%g..%g step %g)' % (v.currentValue, v.minimumValue, v.maximumValue, v.minimumIncrement))
    parts.append('states=' + ','.join(states(acc)))
    acts = actions(acc)
    if acts:
        parts.append('actions=' + ','.join(acts))
    return ' '.join(parts)


def wait_window(timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        w = window()
        if w is not None and w.childCount > 0:
            return w
        time.sleep(0.3)
    fail('the window did not appear on the accessibility bus', 2)


def cmd_tree(path):
    w = wait_window()
    lines = ['  ' * d + describe(acc) for acc, d in walk(w)]
    with open(path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


def cmd_check():
    w = wait_window()
    found = {}
    for acc, _ in walk(w):
        found.setdefault(fresh(acc).name, acc)
    problems = []
    for name, role, acts, must in CONTROLS:
        acc = found.get(name)
        if acc is None:
            problems.append('missing: %s (%s)' % (name, role))
            continue
        if acc.getRoleName() != role:
            problems.append('%s: role %s, not %s' % (name, acc.getRoleName(), role))
        for a in acts:
            if a not in actions(acc):
                problems.append('%s: no action %s (has %s)' % (name, a, actions(acc)))
        for s in must:
            if s not in states(acc):
                problems.append('%s: not %s (%s)' % (name, s, states(acc)))
    for desc, role in LIVE:
        hits = [acc for acc, _ in walk(w) if acc.description == desc]
        if not hits:
            problems.append('missing: the %s' % desc)
        elif hits[0].getRoleName() != role or not hits[0].name or text_of(hits[0]) != hits[0].name:
            problems.append('%s: %s %r text %r' % (desc, hits[0].getRoleName(), hits[0].name, text_of(hits[0])))
    rows = found.get('播放列表')
    if rows is not None and [rows.getChildAtIndex(i).name for i in range(rows.childCount)] != ROWS:
        problems.append('the list holds %s' % [rows.getChildAtIndex(i).name for i in range(rows.childCount)])
    for acc, _ in walk(w):
        if acc.getRoleName() in ('filler', 'unknown', 'invalid') or (acc is not w and not acc.name):
            problems.append('a control without a role or a name: %s' % describe(acc))
    if problems:
        fail('\n'.join(problems))


def do_action(acc, name):
    acts = actions(acc)
    if name not in acts:
        fail('%s has no action %s (%s)' % (acc.name, name, acts))
    if not acc.queryAction().doAction(acts.index(name)):
        fail('%s: %s returned false' % (acc.name, name))


def cmd_menu_press(entry, opener):
    """Opens a popup menu with the opener and presses its entry. A popup menu is no child of the
    application in the tree; a screen reader learns of it from the events of its showing, and so
    does this: it listens first, then opens the menu."""
    from gi.repository import GLib

    menus = []

    def on_event(event):
        try:
            src = event.source
            role = src.getRoleName()
        except Exception:
            return
        if role == 'menu item':
            src = src.parent
            role = src.getRoleName() if src is not None else ''
        if role in ('popup menu', 'menu') and src.childCount > 0:
            menus.append(src)
            pyatspi.Registry.stop()

    def open_menu():
        if opener[0] == '--control':
            do_action(find(opener[1]), 'ShowMenu')
        else:
            subprocess.run(opener, check=True)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    kinds = ['object:state-changed:showing', 'window:create', 'object:state-changed:focused']
    pyatspi.Registry.registerEventListener(on_event, *kinds)
    GLib.timeout_add(300, open_menu)
    GLib.timeout_add_seconds(20, give_up)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *kinds)
    if not menus:
        fail('no popup menu showed')
    menu = menus[0]
    names = [menu.getChildAtIndex(i).name for i in range(menu.childCount)]
    if entry not in names:
        fail('the menu holds %s, not %r' % (names, entry))
    do_action(menu.getChildAtIndex(names.index(entry)), 'Press')


def main():
    if len(sys.argv) < 2:
        fail(__doc__)
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == 'tree':
        cmd_tree(args[0])
    elif cmd == 'check':
        cmd_check()
    elif cmd == 'press':
        do_action(find(args[0]), 'Press')
    elif cmd == 'menu':
        do_action(find(args[0]), 'ShowMenu')
    elif cmd == 'states':
        print('\n'.join(states(find(args[0]))))
    elif cmd == 'text':
        acc = find(args[0])
        t = text_of(acc)
        print(acc.name if t is None else t)
    elif cmd == 'value':
        v = value_of(find(args[0]))
        if v is None:
            fail('%s has no value' % args[0])
        if len(args) > 1:
            v.currentValue = float(args[1])
        print('%g' % fresh(find(args[0])).queryValue().currentValue)
    elif cmd == 'menu-press':
        cmd_menu_press(args[0], args[1:])
    else:
        fail(__doc__)


if __name__ == '__main__':
    main()
