#pragma once

#include <QString>

#include <optional>

// What the feedback window shows, from a snapshot of the draft and of the program. Plain
// values only; the widgets bind them.
struct FeedbackViewModel {
    static constexpr int windowWidth = 540;
    static constexpr int margin = 22;
    static constexpr int rowSpacing = 14;
    static constexpr int editorHeight = 150;
    static constexpr int maxImages = 6;

    struct Snapshot {
        QString text;
        int images = 0;
        bool sending = false;
        std::optional<QString> error;
        std::optional<qint64> sentID;
        // The newest shot's number; nothing while the shot store is empty.
        std::optional<int> latestShot;
        // For the summary line.
        QString version;
        QString system;
        QString model;
        qint64 memoryBytes = 0;
        int servers = 0;
    };

    // Sent: the success header and no form.
    bool sent = false;
    QString windowTitle;
    QString title;
    QString subtitle;
    // The form: editor, strip, summary, log checkbox, error row.
    bool showForm = true;
    QString placeholder;
    bool showPlaceholder = true;
    QString summary;
    QString logLabel;
    QString logNote;
    std::optional<QString> error;
    // The strip.
    bool showAddControls = true;
    QString addLabel;
    QString addToolTip;
    QString removeToolTip;
    std::optional<QString> latestShotLabel;
    QString caption;
    // The buttons: "取消" and the send button while writing; "再写一条" and "完成" once sent.
    QString cancelLabel;
    QString sendLabel;
    bool sendBusy = false;
    bool sendEnabled = false;
    QString anotherLabel;
    QString doneLabel;

    bool operator==(const FeedbackViewModel&) const = default;

    static FeedbackViewModel from(const Snapshot& snapshot);

    // "会一起发送：Yendar <version> · <system> · <model> · <GiB> GB · <n> 台服务器"; an unknown
    // model is left out rather than shown as an empty gap.
    static QString summaryLine(const QString& version, const QString& system, const QString& model, qint64 memoryBytes,
                               int servers);
    // Whether the text holds anything once blanks and line breaks at its ends are gone.
    static bool hasText(const QString& text);
};
