#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

class CompositorProbe;
class ToastCard;
class QWidget;
struct Shot;

// The program's one transient notice: a card at the top right of the screen that never takes
// focus and lets clicks through. A new show replaces the one on screen at once and restarts
// its time; nothing is queued. Its window is see-through with a rounded card while the screen
// has a compositing manager, else opaque and square; each show asks again. Main thread only.
class ToastWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int rightInset = 16;
    static constexpr int topInset = 8;

    explicit ToastWindow(const CompositorProbe& compositor, QObject* parent = nullptr);
    ~ToastWindow() override;

    // Seconds a toast stays, long enough to read its one line; read at each show.
    double duration = 1.6;

    void show(const QImage& image, const QString& line);
    // The picture is the shot's stored file; a missing or unreadable file shows the placeholder.
    void show(const Shot& shot, const QString& line);
    // An empty path shows the line alone at once. Otherwise the file is read and decoded off
    // the main thread and the toast shows once it is ready (a file that does not decode: the
    // placeholder), unless another show came first. The uploader's announcements arrive here.
    void showFile(const QString& path, const QString& line);

    // The local time of day as "HH:mm:ss", whatever the user's locale.
    static QString time(const QDateTime& at);

    // For tests.
    QWidget* panel() const;
    bool isShowing() const;

private:
    void present(const QImage& image, const QString& line);

    const CompositorProbe& compositor_;
    // Counts the shows; a decoded file is shown only while its show is the latest.
    quint64 shows_ = 0;
    QPointer<QWidget> panel_;
    ToastCard* card_ = nullptr;
    QTimer hideTimer_;
};
