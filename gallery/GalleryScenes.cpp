#include "GalleryScene.h"

namespace Gallery {

QList<GalleryScene> allScenes()
{
    // A new window adds its function here.
    QList<GalleryScene> scenes;
    scenes += feedbackScenes();
    scenes += updatePromptScenes();
    scenes += serverViewsScenes();
    scenes += settingsScenes();
    scenes += panelScenes();
    scenes += shotsScenes();
    scenes += onboardingScenes();
    scenes += toastScenes();
    return scenes;
}

} // namespace Gallery
