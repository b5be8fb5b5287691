#include "GalleryScene.h"

#include "UI/Toast/ToastCard.h"

#include "fixtures/TestImages.h"

#include <QHBoxLayout>

namespace {

// The toast's card as it comes up over a desktop: with a shot and with the placeholder.
std::unique_ptr<QWidget> cards(bool rounded)
{
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    QPalette desktop = page->palette();
    desktop.setColor(QPalette::Window, QColor(96, 112, 128));
    page->setPalette(desktop);
    auto* row = new QHBoxLayout(page.get());
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    const QList<std::pair<QImage, QString>> contents = {
        {TestImages::uiLike({1600, 1000}), QStringLiteral("截图12 已传 ✅ 开发机、gpu-训练")},
        {QImage(), QStringLiteral("补传到 开发机：✅ 3 张 ❌ 1 张；服务器说：磁盘满了，清一清再试")},
    };
    for (const auto& [image, line] : contents) {
        auto* card = new ToastCard(page.get());
        card->setRounded(rounded);
        card->setContent(image, line);
        row->addWidget(card);
    }
    return page;
}

} // namespace

namespace Gallery {

QList<GalleryScene> toastScenes()
{
    return {
        GalleryScene{QStringLiteral("toast"), [] { return cards(true); }},
        // A screen without a compositing manager: square and opaque.
        GalleryScene{QStringLiteral("toast-opaque"), [] { return cards(false); }},
    };
}

} // namespace Gallery
