#pragma once

#include "Feedback/Attachment.h"

#include <QList>
#include <QMimeData>
#include <QMap>
#include <QUuid>
#include <QWidget>

#include <optional>

class AddTile;
class AttachmentTile;
class QHBoxLayout;
class QLabel;
class QPushButton;

// The attachment strip of the feedback form: one tile per attachment, then (below the limit)
// the add tile and the latest-shot button, and a caption. The whole strip is a drop target for
// images and files. It only shows and reports; the window decides what happens.
class AttachmentStrip : public QWidget {
    Q_OBJECT
public:
    // The row's height: a tile with its remove button's overhang.
    static constexpr int rowHeight = 58;

    explicit AttachmentStrip(QWidget* parent = nullptr);

    // The width the row may fill; the latest-shot button moves to a line of its own when it
    // does not fit beside the tiles.
    void setRowWidth(int width);
    // Tiles are matched by id: existing ones stay, new ones are added, gone ones removed.
    void setImages(const QList<Attachment>& images);
    void setTexts(const QString& addLabel, const QString& addToolTip, const QString& removeToolTip,
                  const QString& caption);
    void setControls(bool showAdd, const std::optional<QString>& latestShotLabel);

    bool dropTargeted() const { return dropTargeted_; }
    // For tests and pictures.
    QList<AttachmentTile*> tiles() const;
    bool latestShotWrapped() const { return latestWrapped_; }

Q_SIGNALS:
    void pickRequested();
    void latestShotRequested();
    void removeRequested(const QUuid& id);
    // A drop of images or files; the content is valid only during the call.
    void dropped(const QMimeData* mime);

protected:
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void arrange();
    void setDropTargeted(bool on);

    QWidget* rowWidget_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QWidget* wrapWidget_ = nullptr;
    QHBoxLayout* wrap_ = nullptr;
    QLabel* caption_ = nullptr;
    AddTile* add_ = nullptr;
    QPushButton* latest_ = nullptr;
    QList<AttachmentTile*> tiles_;
    QString removeToolTip_;
    int rowWidth_ = 496;
    bool showAdd_ = true;
    bool showLatest_ = false;
    bool latestWrapped_ = false;
    bool dropTargeted_ = false;
};
