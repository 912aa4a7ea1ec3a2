#!/usr/bin/python3
"""The desktop's side of a StatusNotifierItem tray, on the session bus.

    sni.py host                 a StatusNotifierHost: claims its name, registers
                                with the watcher, prints "registered", holds on
    sni.py item <pid>           the bus name of the item that process registered
    sni.py tooltip <item>       the tooltip's title, then its text, one a line
    sni.py activate <item>      a left click on the icon
    sni.py activate-lines <item>
                                a left click for each line read on standard
                                input, sent at once (no start-up in between);
                                prints "sent" after each
    sni.py labels <item>        the labels of the icon's menu, one a line
    sni.py click <item> <label> clicks that menu entry

Exit status 1, with the reason on standard error, when the bus says no.
"""
import os
import signal
import sys

import dbus

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"

bus = dbus.SessionBus()


def watcher_property(name):
    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
    return watcher.Get(WATCHER, name, dbus_interface=PROPERTIES)


def item_object(item):
    # A watcher keeps either the bare bus name or "name/path".
    service, _, path = item.partition("/")
    return bus.get_object(service, "/" + path if path else "/StatusNotifierItem")


def host():
    name = "org.kde.StatusNotifierHost-%d" % os.getpid()
    if bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit("cannot claim " + name)
    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
    watcher.RegisterStatusNotifierHost(name, dbus_interface=WATCHER)
    if not watcher_property("IsStatusNotifierHostRegistered"):
        sys.exit("the watcher does not count the host")
    print("registered", flush=True)
    signal.pause()


def item_of(pid):
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    for item in watcher_property("RegisteredStatusNotifierItems"):
        service = item.partition("/")[0]
        owner_pid = daemon.GetConnectionUnixProcessID(service, dbus_interface="org.freedesktop.DBus")
        if owner_pid == pid:
            print(item)
            return
    sys.exit("no item of process %d" % pid)


def menu_entries(item):
    path = item_object(item).Get(ITEM, "Menu", dbus_interface=PROPERTIES)
    menu = bus.get_object(item.partition("/")[0], path)
    _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
    entries = []
    for child_id, properties, _ in children:
        if properties.get("type") == "separator" or not properties.get("visible", True):
            continue
        entries.append((int(child_id), str(properties.get("label", ""))))
    return menu, entries


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "host":
        host()
    elif command == "item":
        item_of(int(argv[2]))
    elif command == "tooltip":
        _, _, title, text = item_object(argv[2]).Get(ITEM, "ToolTip", dbus_interface=PROPERTIES)
        print(title)
        print(text)
    elif command == "activate":
        item_object(argv[2]).Activate(0, 0, dbus_interface=ITEM)
    elif command == "activate-lines":
        item = item_object(argv[2])
        for _ in sys.stdin:
            item.Activate(0, 0, dbus_interface=ITEM)
            print("sent", flush=True)
    elif command == "labels":
        for _, label in menu_entries(argv[2])[1]:
            print(label)
    elif command == "click":
        menu, entries = menu_entries(argv[2])
        ids = [child_id for child_id, label in entries if label == argv[3]]
        if not ids:
            sys.exit("no menu entry " + argv[3])
        # The entry may open a modal dialog before the program answers: do not wait.
        menu.Event(ids[0], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU,
                   ignore_reply=True)
        bus.flush()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    try:
        main(sys.argv)
    except dbus.DBusException as error:
        sys.exit(str(error))
