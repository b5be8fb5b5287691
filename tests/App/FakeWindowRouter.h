#pragma once

#include "App/WindowRouter.h"

#include <QStringList>

#include <functional>

// The windows as the application's objects ask for them: each call recorded by name, the
// panel open or not as the test says (hidePanel() closes it).
class FakeWindowRouter : public WindowRouter {
public:
    void togglePanel() override { calls << QStringLiteral("togglePanel"); }
    void hidePanel() override
    {
        calls << QStringLiteral("hidePanel");
        visible = false;
    }
    bool panelVisible() const override { return visible; }
    void showFeedbackWindow() override { calls << QStringLiteral("showFeedbackWindow"); }
    void openSettings() override { calls << QStringLiteral("openSettings"); }
    void openOnboarding() override { calls << QStringLiteral("openOnboarding"); }

    int count(const QString& call) const { return int(calls.count(call)); }

    QStringList calls;
    bool visible = false;
};
