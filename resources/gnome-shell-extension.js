// Yendar front window (GNOME Shell 43 and 44): tells Yendar, over the session bus, which window
// has focus (its class, title and process id), so that a paste goes to the server of the
// terminal in front. GNOME gives this to no other program.
const { Gio, GLib } = imports.gi;

const NAME = 'com.yendar.app';
const PATH = '/com/yendar/app/FrontWindow';
const INTERFACE = 'com.yendar.app.FrontWindow';

let focusId = 0;
let titleId = 0;
let watchId = 0;
let followed = null;

function report() {
    const window = global.display.focus_window;
    const windowClass = window ? (window.get_wm_class() || '') : '';
    const title = window ? (window.get_title() || '') : '';
    const pid = window ? Math.max(window.get_pid(), 0) : 0;
    Gio.DBus.session.call(NAME, PATH, INTERFACE, 'Report', new GLib.Variant('(ssi)', [windowClass, title, pid]),
        null, Gio.DBusCallFlags.NO_AUTO_START, 1000, null, null);
}

function follow() {
    if (followed && titleId)
        followed.disconnect(titleId);
    followed = global.display.focus_window;
    titleId = followed ? followed.connect('notify::title', report) : 0;
    report();
}

function init() {
}

function enable() {
    focusId = global.display.connect('notify::focus-window', follow);
    // Yendar started after the shell: tell it at once.
    watchId = Gio.bus_watch_name(Gio.BusType.SESSION, NAME, Gio.BusNameWatcherFlags.NONE, follow, null);
    follow();
}

function disable() {
    if (followed && titleId)
        followed.disconnect(titleId);
    followed = null;
    titleId = 0;
    if (focusId)
        global.display.disconnect(focusId);
    focusId = 0;
    if (watchId)
        Gio.bus_unwatch_name(watchId);
    watchId = 0;
}
