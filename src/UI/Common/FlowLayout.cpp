/*
 * Places items in lines that wrap at the given width. One routine, arrange(), does both the
 * measuring for heightForWidth() and the placing for setGeometry(), so the height promised and the
 * lines drawn follow the same rules. The layout owns the items it holds.
 */
#include "UI/Common/FlowLayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), horizontal_(horizontalSpacing), vertical_(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) gives null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int FlowLayout::count() const
{
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // value() gives null for an index out of range, which is how callers walking a QLayout find
    // the end.
    return items_.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    return items_.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // Wide enough for the widest single item, since the others can wrap below it; the real height
    // comes from heightForWidth().
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // Items of one line are centred on it vertically.
    QList<std::pair<QLayoutItem*, QPoint>> line;
    // A line is placed only once it is complete, because centring needs the height of its tallest
    // item.
    const auto flush = [&] {
        if (apply) {
            for (const auto& [item, at] : line) {
                const QSize size = item->sizeHint();
                item->setGeometry(QRect(QPoint(at.x(), at.y() + (lineHeight - size.height()) / 2), size));
            }
        }
        line.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // QRect::right() is left + width - 1, hence the + 1. In a width of 100 with spacing 8, an
        // item of 60 puts x at 68: a next item of 32 ends at 100 and fits, one of 33 wraps. The
        // first test keeps an item wider than the area on its line instead of leaving an empty
        // line above it.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            flush();
            x = area.x();
            y += lineHeight + vertical_;
            lineHeight = 0;
        }
        line.append({item, QPoint(x, y)});
        x += size.width() + horizontal_;
        lineHeight = std::max(lineHeight, size.height());
    }
    // The last line has no wrap after it to place it.
    flush();
    const QMargins m = contentsMargins();
    // y already includes the top margin, so only the bottom one is added. Two lines of 20 with
    // spacing 4 and no margins give 24 + 20 = 44.
    return y + lineHeight - rect.y() + m.bottom();
}
