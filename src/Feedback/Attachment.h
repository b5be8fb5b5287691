#pragma once

#include <QByteArray>
#include <QImage>
#include <QUuid>

// One screenshot attached to a feedback draft. Fixed once made.
struct Attachment {
    // Fresh for each attachment: the same picture attached twice is two attachments.
    QUuid id;
    // What the tile shows: the decoded image, scaled down to a few times the tile's size so
    // that six attachments do not hold six full screenshots in memory.
    QImage image;
    // The bytes the upload sends, made once when the image was attached.
    QByteArray jpeg;
};
