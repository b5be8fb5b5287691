/*
 * Lays out the extension in a throwaway home for Shell versions from 43 to 48 and reads the files
 * back, so the choice between the two forms of extension.js is checked without a running Shell.
 */
#include "Platform/Linux/Wayland/GnomeShellExtension.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so one that was never written fails the content
// checks below.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(GnomeShellExtension, LaysOutTheFormThatTheShellVersionTakes)
{
    const struct {
        int version;
        bool module;
    } cases[] = {{43, false}, {44, false}, {45, true}, {48, true}};
    // 44 and 45 stand on either side of the change of form. Each turn has its own folder, so no
    // version passes on files another one left.
    for (const auto& c : cases) {
        QTemporaryDir home;
        ASSERT_TRUE(GnomeShellExtension::install(home.path(), c.version));
        const QString folder = GnomeShellExtension::folder(home.path());
        EXPECT_EQ(folder, home.path() + QStringLiteral("/gnome-shell/extensions/front-window@yendar.app"));
        const QJsonObject metadata = QJsonDocument::fromJson(read(folder + QStringLiteral("/metadata.json"))).object();
        EXPECT_EQ(metadata.value(QStringLiteral("uuid")).toString(), QLatin1String(GnomeShellExtension::uuid));
        EXPECT_TRUE(metadata.value(QStringLiteral("shell-version")).toVariant().toStringList().contains(QString::number(c.version)));
        const QByteArray code = read(folder + QStringLiteral("/extension.js"));
        EXPECT_EQ(code.contains("export default class"), c.module) << c.version;
        EXPECT_EQ(code.contains("function enable()"), !c.module) << c.version;
        EXPECT_TRUE(code.contains("'com.yendar.app.FrontWindow'")) << c.version;
    }
}

} // namespace
