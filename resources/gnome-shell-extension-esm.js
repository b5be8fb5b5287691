// Yendar front window (GNOME Shell 45 and later): tells Yendar, over the session bus, which
// window has focus (its class, title and process id), so that a paste goes to the server of
// the terminal in front. GNOME gives this to no other program.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const NAME = 'com.yendar.app';
const PATH = '/com/yendar/app/FrontWindow';
const INTERFACE = 'com.yendar.app.FrontWindow';

export default class YendarFrontWindow extends Extension {
    enable() {
        this._focusId = global.display.connect('notify::focus-window', () => this._follow());
        // Yendar started after the shell: tell it at once.
        this._watchId = Gio.bus_watch_name(Gio.BusType.SESSION, NAME, Gio.BusNameWatcherFlags.NONE,
            () => this._follow(), null);
        this._follow();
    }

    disable() {
        this._unfollow();
        global.display.disconnect(this._focusId);
        Gio.bus_unwatch_name(this._watchId);
        this._focusId = 0;
        this._watchId = 0;
    }

    _unfollow() {
        if (this._window && this._titleId)
            this._window.disconnect(this._titleId);
        this._window = null;
        this._titleId = 0;
    }

    _follow() {
        this._unfollow();
        this._window = global.display.focus_window;
        this._titleId = this._window ? this._window.connect('notify::title', () => this._report()) : 0;
        this._report();
    }

    _report() {
        const window = global.display.focus_window;
        const windowClass = window ? (window.get_wm_class() || '') : '';
        const title = window ? (window.get_title() || '') : '';
        const pid = window ? Math.max(window.get_pid(), 0) : 0;
        Gio.DBus.session.call(NAME, PATH, INTERFACE, 'Report', new GLib.Variant('(ssi)', [windowClass, title, pid]),
            null, Gio.DBusCallFlags.NO_AUTO_START, 1000, null, null);
    }
}
