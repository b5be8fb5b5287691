#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

// One picture of the gallery: a window (or view) in one state. `make` builds it from nothing
// but fixture data; `settle`, when given, runs once the widget is shown and laid out, for
// states that need the widget on screen first. Each scene is drawn in a light and a dark palette.
struct GalleryScene {
    QString name; // file name stem: "<name>-light.png", "<name>-dark.png"
    std::function<std::unique_ptr<QWidget>()> make;
    std::function<void(QWidget&)> settle = {};
};

// The one list of scenes: each window's scenes come from its own file, joined here.
namespace Gallery {

QList<GalleryScene> allScenes();

// The scenes of each window (one function a window, in its own file).
QList<GalleryScene> feedbackScenes();
QList<GalleryScene> updatePromptScenes();
QList<GalleryScene> serverViewsScenes();
QList<GalleryScene> settingsScenes();
QList<GalleryScene> panelScenes();
QList<GalleryScene> shotsScenes();
QList<GalleryScene> onboardingScenes();
QList<GalleryScene> toastScenes();

} // namespace Gallery
