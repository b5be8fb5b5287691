/*
 * Builds a scrolling page once, in the constructor, and afterwards only rewrites the texts that
 * depend on the host's state. Button clicks go straight to the host. In the other direction the
 * host's changed signal runs refresh, which takes a snapshot and has AboutPageModel word it.
 * Refresh writes through the label pointers without checking them, so the constructor creates the
 * labels before it connects the signal and makes the first call.
 */
#include "UI/Settings/AboutPage.h"

#include "App/SettingsHost.h"
#include "UI/Settings/AboutPageModel.h"
#include "UI/Common/ViewStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The name becomes the object name, by which findChild can pick out the button. The parent owns
// the result.
QPushButton* smallButton(QWidget* parent, const QString& text, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    ViewStyle::makeSmall(button);
    return button;
}

} // namespace

AboutPage::AboutPage(SettingsHost& host, QWidget* parent)
    : QWidget(parent)
    , host_(host)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport, which is what makes the long labels wrap
    // instead of running out to the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the text width constant, so lines don't wrap anew when the
    // content grows past the page height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel(content);
    icon->setPixmap(qApp->windowIcon().pixmap(56, 56));
    icon->setFixedSize(56, 56);
    // A hidden widget takes no room in the layout, so without an application icon the names move
    // to the left edge.
    icon->setVisible(!qApp->windowIcon().isNull());
    header->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    title_ = ViewStyle::plainLabel(content);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(ViewStyle::title2(font()));
    subtitle_ = ViewStyle::plainLabel(content);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(subtitle_, ViewStyle::secondaryText(palette()));
    names->addWidget(title_);
    names->addWidget(subtitle_);
    header->addLayout(names, 1);
    column->addLayout(header);

    auto* folders = new QHBoxLayout;
    folders->setSpacing(8);
    QPushButton* onboarding = smallButton(content, QStringLiteral("重新看一遍引导"), "onboarding");
    QPushButton* data = smallButton(content, QStringLiteral("打开数据目录"), "openData");
    QPushButton* logs = smallButton(content, QStringLiteral("打开日志"), "openLogs");
    for (QPushButton* b : {onboarding, data, logs})
        folders->addWidget(b);
    // The stretch takes the spare width, so the buttons keep their natural size at the left.
    folders->addStretch(1);
    column->addLayout(folders);
    column->addWidget(ViewStyle::divider(content));

    auto* service = new QHBoxLayout;
    service->setSpacing(8);
    QPushButton* update = smallButton(content, QStringLiteral("检查更新"), "checkUpdates");
    QPushButton* feedback = smallButton(content, QStringLiteral("反馈问题…"), "feedback");
    service->addWidget(update);
    service->addWidget(feedback);
    service->addStretch(1);
    column->addLayout(service);
    column->addWidget(ViewStyle::divider(content));

    QLabel* promisesTitle = ViewStyle::plainLabel(content, QStringLiteral("安全承诺"));
    promisesTitle->setFont(ViewStyle::headline(font()));
    column->addWidget(promisesTitle);
    // The labels start empty because their texts depend on the settings; refresh fills them by
    // position. The count has to match the list from AboutPageModel::promises, since a text
    // without a label would not be shown. Object names count from one: i = 0 gives "promise1".
    for (int i = 0; i < 5; ++i) {
        QLabel* promise = ViewStyle::plainLabel(content, QString(), true);
        promise->setObjectName(QStringLiteral("promise%1").arg(i + 1));
        promise->setFont(ViewStyle::callout(font()));
        promises_ << promise;
        column->addWidget(promise);
    }
    column->addWidget(ViewStyle::divider(content));
    QLabel* uninstallTitle = ViewStyle::plainLabel(content, QStringLiteral("卸载"));
    uninstallTitle->setFont(ViewStyle::headline(font()));
    column->addWidget(uninstallTitle);
    uninstall_ = ViewStyle::plainLabel(content, QString(), true);
    uninstall_->setObjectName(QStringLiteral("uninstall"));
    uninstall_->setFont(ViewStyle::callout(font()));
    // Lets the user copy the commands and paths out of the text.
    uninstall_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(uninstall_);
    // This text depends on no setting, so it is set once here and needs no member.
    QLabel* footer = ViewStyle::plainLabel(content, AboutPageModel::footer(), true);
    footer->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(footer, ViewStyle::secondaryText(palette()));
    column->addWidget(footer);
    column->addStretch(1);

    connect(onboarding, &QPushButton::clicked, &host_, &SettingsHost::openOnboarding);
    connect(data, &QPushButton::clicked, &host_, &SettingsHost::openDataFolder);
    connect(logs, &QPushButton::clicked, &host_, &SettingsHost::openLogsFolder);
    connect(update, &QPushButton::clicked, &host_, &SettingsHost::checkUpdates);
    connect(feedback, &QPushButton::clicked, &host_, &SettingsHost::showFeedbackWindow);
    // With `this` as the receiver the connection ends when the page is destroyed. The host is held
    // by reference and has to outlive the page.
    connect(&host_, &SettingsHost::changed, this, &AboutPage::refresh);
    // The signal reports later changes only, so the first fill is done by hand.
    refresh();
}

void AboutPage::refresh()
{
    // One snapshot serves all the texts, so they describe the same moment.
    const SettingsHost::Snapshot s = host_.snapshot();
    title_->setText(AboutPageModel::title(s.version));
    subtitle_->setText(AboutPageModel::subtitle(s.build));
    const QStringList texts = AboutPageModel::promises(s.settings);
    // Stops at the end of the shorter list, so neither index can run out of range.
    for (int i = 0; i < promises_.size() && i < texts.size(); ++i)
        promises_[i]->setText(texts[i]);
    uninstall_->setText(AboutPageModel::uninstall(s.dataFolder));
}
