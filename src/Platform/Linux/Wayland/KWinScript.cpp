/*
 * Puts a receiver's bus name into the bundled script, writes the result to a folder and has KWin
 * load, start and unload it through blocking D-Bus calls. load() first drops what this object
 * loaded before, then a copy KWin still holds under the same plugin name, and then loads the new
 * file. loaded_ remembers that KWin has taken the script, and unload(), which the destructor also
 * calls, does nothing without it.
 */
#include "Platform/Linux/Wayland/KWinScript.h"

#include "Storage/AtomicFile.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

QDBusMessage scripting(const char* method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                          QStringLiteral("org.kde.kwin.Scripting"), QLatin1String(method));
}

constexpr int callTimeoutMs = 5000;

} // namespace

KWinScript::KWinScript(QDBusConnection bus, QString directory) : bus_(std::move(bus)), directory_(std::move(directory)) {}

KWinScript::~KWinScript()
{
    unload();
}

std::optional<QString> KWinScript::text(const QString& receiver)
{
    // A unique name (":1.42") or a well-known one; it lands inside a JavaScript string.
    static const QRegularExpression busName(QStringLiteral("^(:[0-9]+\\.[0-9]+|[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*)+)$"));
    // 255 characters is the longest bus name D-Bus allows. ":1.42" and "org.example.App" match,
    // while "example" has no dot and yields nothing.
    if (receiver.size() > 255 || !busName.match(receiver).hasMatch())
        return std::nullopt;
    QFile file(QStringLiteral(":/resources/kwin-front-window.js"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString script = QString::fromUtf8(file.readAll());
    script.replace(QStringLiteral("@RECEIVER@"), receiver);
    return script;
}

bool KWinScript::load(const QString& receiver)
{
    unload();
    const std::optional<QString> script = text(receiver);
    // KWin runs what this folder holds: it stays ours alone.
    if (!script || !QDir().mkpath(directory_) ||
        !QFile::setPermissions(directory_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    const QString path = directory_ + QStringLiteral("/kwin-front-window.js");
    // A result that tests true counts as a failed write.
    if (AtomicFile::write(path, script->toUtf8()))
        return false;

    // A copy left by an earlier run (one that crashed) would report to a name that is gone.
    QDBusMessage isLoaded = scripting("isScriptLoaded");
    isLoaded << QString::fromLatin1(pluginName);
    // An error or timeout reads as false here, so loading goes on without the unload.
    if (QDBusReply<bool>(bus_.call(isLoaded, QDBus::Block, callTimeoutMs)).value()) {
        QDBusMessage old = scripting("unloadScript");
        old << QString::fromLatin1(pluginName);
        bus_.call(old, QDBus::Block, callTimeoutMs);
    }
    QDBusMessage loadCall = scripting("loadScript");
    loadCall << path << QString::fromLatin1(pluginName);
    const QDBusReply<int> id = bus_.call(loadCall, QDBus::Block, callTimeoutMs);
    if (!id.isValid() || id.value() < 0)
        return false;
    // Set before the start call, so that a script which loaded but did not start is still unloaded
    // later.
    loaded_ = true;
    const QDBusMessage started = bus_.call(scripting("start"), QDBus::Block, callTimeoutMs);
    return started.type() == QDBusMessage::ReplyMessage;
}

void KWinScript::unload()
{
    if (!loaded_)
        return;
    // Cleared whatever KWin answers, so a second call sends nothing.
    loaded_ = false;
    QDBusMessage call = scripting("unloadScript");
    call << QString::fromLatin1(pluginName);
    bus_.call(call, QDBus::Block, callTimeoutMs);
}
