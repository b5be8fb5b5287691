#pragma once

#include "Updates/UpdatePhase.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the update prompt shows in a phase. The prompt is raised only when a build is ready;
// in other phases the title keeps its words with the version left empty.
struct UpdatePromptModel {
    // Seven notes are shown in full; eight and more scroll in a box this high.
    static constexpr int scrollingNotes = 8;
    static constexpr int notesHeight = 180;

    QString windowTitle;
    QString title;
    QString explanation;
    // The release-notes box: only for a ready build with notes.
    bool showNotes = false;
    QString notesHeading;
    QStringList notes;
    bool notesScroll = false;
    // The failure line: only in the failed phase.
    std::optional<QString> failure;
    QString laterLabel;
    QString installLabel;

    bool operator==(const UpdatePromptModel&) const = default;

    static UpdatePromptModel forPhase(const UpdatePhase& phase);
};
