#pragma once

#include "App/ShotsHost.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class ShotCard;

// The panel's shots page: the empty state, or one card per shot in two columns, newest first.
// Cards are kept by file name and updated in place. Every action goes to the host by the
// file name of the card's shot.
class ShotsTab : public QWidget {
    Q_OBJECT
public:
    explicit ShotsTab(ShotsHost& host, QWidget* parent = nullptr);

    // Newest first, as shown.
    QList<ShotCard*> cards() const;
    ShotCard* card(const QString& name) const { return cards_.value(name); }

    // The actions, as the cards run them.
    void toggleSelection(const QString& name);
    void view(const QString& name);
    void copyPath(const QString& name);
    void reupload(const QString& name);
    void remove(const QString& name);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    void refreshEmpty(const ShotsHost::Snapshot& s);
    void refreshCards(const ShotsHost::Snapshot& s);
    void applyColours();

    ShotsHost& host_;
    QHash<QString, ShotCard*> cards_;
    QStringList order_;

    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QLabel* emptyLine_ = nullptr;
    QPushButton* serversButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
};
