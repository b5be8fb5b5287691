// Yendar: tells the program which window is active (its class, caption and process id), so
// that a paste goes to the server of the terminal in front. Loaded by the program at its start
// and unloaded at its end; @RECEIVER@ is the program's bus name.
var receiver = "@RECEIVER@";
// KWin 6 renamed clients to windows.
var activated = workspace.windowActivated || workspace.clientActivated;
var added = workspace.windowAdded || workspace.clientAdded;

function active() {
    return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
}

function report() {
    var window = active();
    var windowClass = window ? String(window.resourceClass || "") : "";
    var caption = window ? String(window.caption || "") : "";
    var pid = window && window.pid > 0 ? window.pid : 0;
    callDBus(receiver, "/com/yendar/app/FrontWindow", "com.yendar.app.FrontWindow", "Report", windowClass, caption, pid);
}

function follow(window) {
    if (window && window.captionChanged)
        window.captionChanged.connect(function () {
            if (window === active())
                report();
        });
}

var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < windows.length; ++i)
    follow(windows[i]);
added.connect(follow);
activated.connect(report);
report();
