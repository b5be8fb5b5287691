#pragma once

#include "Storage/Shot.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The shot files on disk, <shots folder>/<yyyy-MM-dd>/<shot name>, handled so that nothing placed
// there by someone else leads anywhere: listings never follow a link to a folder, removal takes
// a file or a link itself (never what a link points to, never a folder's contents), and a path
// read from state.json counts only when it is exactly one of ours.
class ShotFiles {
public:
    // The data folder's shots folder (DataLayout::shotsFolder).
    explicit ShotFiles(const QString& shotsFolder);

    const QString& shotsDirectory() const { return shotsDir_; }
    // <shots>/<day folder of `day`>.
    QString dayDirectory(const QDate& day) const;

    // True when path is exactly <shots folder>/<yyyy-MM-dd>/<valid shot name>.
    static bool isShotPath(const QString& path, const QString& shotsFolder);
    // The recorded file when its path is one of ours and names the shot; nothing otherwise.
    std::optional<QString> ownFile(const Shot& shot) const;
    // The shot's file in this shots folder: its recorded path when that is one of ours, else
    // the same day folder and name here when the path ends in them (the data folder was moved
    // or restored elsewhere); nothing when the record names no shot file.
    std::optional<QString> rebased(const Shot& shot) const;

    // Something, of any type, is at the path (links not followed).
    static bool exists(const QString& path);
    // A regular file is at the path itself (not a link to one).
    static bool isRegularFile(const QString& path);
    // Removes a file or a link itself; never a folder, never what a link points to.
    static void remove(const QString& path);

    // The valid shot names in the folder of `day`; none when it cannot be listed.
    QStringList names(const QDate& day) const;

    // What a look at the day folders of `days` found.
    struct Scan {
        QStringList names;     // every valid shot name seen, listed or not
        QList<Shot> unlisted;  // regular files not in `known` and not older than the cut-off
    };
    // The records of shot files that state.json does not list (written just before a crash):
    // number, time and name from the file name, size and MD5 from the file.
    Scan scan(const QList<QDate>& days, const QSet<QString>& known, const QDateTime& cutoff) const;

    // What a clean-up removed.
    struct Purged {
        struct File {
            QString name;
            QDateTime mtime;
        };
        int aged = 0;     // older than the age limit
        int hidden = 0;   // dot files
        int oversize = 0; // the oldest, while over the size limit
        // By modification time, among every file removed.
        std::optional<File> oldest;
        std::optional<File> newest;

        int files() const { return aged + hidden + oversize; }
    };
    // The local clean-up: files older than keepHours (no age pass without it) and dot files go,
    // then the oldest files while the total is above maxBytes (each logged), then empty folders
    // of other days and anything in <shots> that is no real folder.
    Purged purge(std::optional<int> keepHours, qint64 maxBytes, const QDateTime& now) const;

private:
    QString dataDir_;
    QString shotsDir_;
};
