#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

// The server views' pictures: each card state, the add-server box, the advanced sheet, the
// script viewer, the password prompt and the servers tab empty and full with each notice bar.
// `make` builds the widget from fixture data only (a private data folder, scripted server
// work); `settle`, when given, runs once the widget is shown and laid out. The widget owns
// everything it needs. A runner shows each, lets it settle and grabs it in a light and a dark
// palette.
struct ServerViewsScene {
    QString name; // file name stem
    std::function<std::unique_ptr<QWidget>()> make;
    std::function<void(QWidget&)> settle = {};
};

namespace ServerViewsScenes {

QList<ServerViewsScene> all();

} // namespace ServerViewsScenes
