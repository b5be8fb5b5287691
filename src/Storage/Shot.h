#pragma once

#include "Storage/Upload.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One numbered capture. Numbers restart each local day, so two shots may share one.
struct Shot {
    int n = 0;
    QDateTime ts = QDateTime::currentDateTimeUtc(); // capture time, or time of the last overwrite
    int w = 0;
    int h = 0;
    QString localPath;
    QString name;                 // file name, the same here and on the servers
    QString hash;                 // lower-case hex MD5 of the stored bytes
    QList<double> fingerprint;    // 256 grey values in 0...1, or empty
    int pasted = 0;
    int updated = 0;
    QMap<QString, Upload> uploads; // keyed by the server's upper-case UUID text

    bool operator==(const Shot&) const = default;

    // Tolerant per key. "name" defaults to the last component of "localPath". A "ts" that is
    // missing or does not read leaves `ts` invalid (a state file keeps no such shot) and
    // `losses` gets a line. The uploads map
    // is all or nothing: one bad entry, or a key that is not a UUID, leaves it empty, and
    // `losses` (when given) gets a line saying so. Keys are kept in upper case.
    static Shot fromJson(const QJsonObject& object, QStringList* losses = nullptr);
    QJsonObject toJson() const;
};
