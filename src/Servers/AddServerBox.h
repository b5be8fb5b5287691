#pragma once

#include "Storage/Server.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class ServerRegistry;

// What the add-server box shows beside the list: the error of the last text that was no
// address, and the server that the last good text found listed already. Main thread only; the
// signals tell the view that a field changed.
class AddServerBox : public QObject {
    Q_OBJECT
public:
    explicit AddServerBox(ServerRegistry& registry, QObject* parent = nullptr);

    const std::optional<QString>& inputError() const { return inputError_; }
    void setInputError(std::optional<QString> message);
    const std::optional<QUuid>& highlighted() const { return highlighted_; }

    // Parses the box's text and hands the address to ServerRegistry::add, highlighting the
    // server it finds listed already (a newly listed one is not highlighted). Nothing, with inputError set, when the text is no address.
    std::optional<Server> submit(const QString& input);

Q_SIGNALS:
    void inputErrorChanged();
    void highlightedChanged();

private:
    void setHighlighted(std::optional<QUuid> id);

    ServerRegistry& registry_;
    std::optional<QString> inputError_;
    std::optional<QUuid> highlighted_;
};
