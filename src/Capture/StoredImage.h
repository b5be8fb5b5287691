#pragma once

#include "Capture/RowSignature.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One clipboard image as it is stored and uploaded: the encoded file bytes and what the shot
// store needs to recognise a repeat. Made only by ImageStore::encode.
struct StoredImage {
    QByteArray data;
    QString ext; // "png" or "jpg"
    int width = 0;
    int height = 0;
    QString hash; // MD5 of data, 32 lower-case hex digits
    QList<float> fingerprint; // 256 grey values, or empty
    RowSignature rows;        // kept in memory only, for the last shot

    bool operator==(const StoredImage&) const = default;
};
