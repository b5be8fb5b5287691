#pragma once

#include "Storage/Shot.h"
#include "UI/Shots/ShotsTabModel.h"

#include <QFrame>
#include <QList>

class ElidedLabel;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QToolButton;
class ThumbnailView;

// One shot in the shots tab: its picture with the badge, "截图<n>: <path>", the status row and
// the action row. Made once per file name and kept while the shot is listed; the tab hands it
// each new record, so the hover state survives every upload update. Its actions name the file
// the card shows.
class ShotCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int imageHeight = 150;
    static constexpr qreal cornerRadius = 12;

    explicit ShotCard(const QString& name, QWidget* parent = nullptr);

    void setState(const Shot& shot, const ShotsTabModel::Card& model);

    const QString& name() const { return name_; }
    const Shot& shot() const { return shot_; }
    const ShotsTabModel::Card& model() const { return model_; }
    bool hovering() const { return hovering_; }
    qreal actionOpacity() const;

    // Time, size, the server entries, then the counts, as shown.
    QList<QLabel*> statusLabels() const;

Q_SIGNALS:
    void toggleSelection(const QString& name);
    void viewRequested(const QString& name);
    void copyRequested(const QString& name);
    void reuploadRequested(const QString& name);
    void deleteRequested(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void apply();
    void applyColours();
    void setHovering(bool hovering);

    QString name_;
    Shot shot_;
    ShotsTabModel::Card model_;
    bool hovering_ = false;

    ThumbnailView* image_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* number_ = nullptr;
    ElidedLabel* path_ = nullptr;
    QHBoxLayout* statusRow_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* size_ = nullptr;
    QList<QLabel*> servers_;
    QLabel* pasted_ = nullptr;
    QLabel* updated_ = nullptr;
    QWidget* actions_ = nullptr;
    QGraphicsOpacityEffect* actionFade_ = nullptr;
    QToolButton* select_ = nullptr;
    QToolButton* view_ = nullptr;
    QToolButton* copy_ = nullptr;
    QToolButton* reupload_ = nullptr;
    QToolButton* delete_ = nullptr;
};
