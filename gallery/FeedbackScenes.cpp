// The feedback window: empty, while writing, full of attachments, sending, sent and failed.
#include "GalleryScene.h"
#include "Feedback/AttachmentImage.h"
#include "UI/Feedback/FeedbackWindow.h"
#include "WebService/WebServiceClient.h"
#include "fixtures/FixedFeedbackFacts.h"
#include "fixtures/TestImages.h"

#include <QDateTime>
#include <QDir>

#include <list>

namespace Gallery {
namespace {

// Answers with constants, so a picture does not change with the computer that draws it.
class GalleryMachine : public MachineInfoSource {
public:
    QString productName() const override { return QStringLiteral("ThinkPad X1 Carbon Gen 11"); }
    // 16 shifted left by 30 is 17,179,869,184 bytes, or 16 GiB. The LL matters: the value does not
    // fit in a 32-bit int.
    qint64 physicalMemoryBytes() const override { return 16LL << 30; }
    QString kernelRelease() const override { return QStringLiteral("6.1.0-18-amd64"); }
};

const QString draftText = QStringLiteral("按 Alt+Super+3 之后终端里没有出现路径，托盘里的 📎 是亮着的。\n"
                                         "刚才换了一台服务器，之前那台一直正常。");

// Passing std::nullopt leaves the facts without a latest shot; any number becomes that shot's n.
std::unique_ptr<FeedbackWindow> window(std::optional<int> latestShot = 12)
{
    static const GalleryMachine machine;
    // One set of facts a picture: the window reads them whenever it refreshes.
    static std::list<FixedFeedbackFacts> facts;
    // A std::list never moves its elements when it grows, so the reference given to an earlier
    // window stays valid while later scenes add their own facts. A vector would break that.
    FixedFeedbackFacts& f = facts.emplace_back();
    f.servers = 2;
    if (latestShot) {
        Shot shot;
        shot.n = *latestShot;
        f.latest = shot;
    }
    return std::make_unique<FeedbackWindow>(f, DataLayout(QDir::homePath() + QStringLiteral("/.local/share/Yendar")),
                                            WebServiceClient::defaultURL(), machine);
}

void attach(FeedbackWindow& w, int count)
{
    // Every third picture is a portrait one and the second argument alternates between 0 and 1.
    // With a count of 6, indexes 2 and 5 are 900 by 1400 and the other four 1600 by 1000.
    for (int i = 0; i < count; ++i) {
        const QSize size = i % 3 == 2 ? QSize(900, 1400) : QSize(1600, 1000);
        w.model().admit(AttachmentImage::make(TestImages::uiLike(size, i % 2)));
    }
}

// Returns the window as a plain QWidget. The object is still a FeedbackWindow, which is what makes
// the downcasts in the scenes below valid.
std::unique_ptr<QWidget> filled(int attachments, std::optional<int> latestShot = 12)
{
    auto w = window(latestShot);
    w->model().setText(draftText);
    attach(*w, attachments);
    return w;
}

} // namespace

QList<GalleryScene> feedbackScenes()
{
    return {
        {QStringLiteral("feedback-empty"), [] { return window(std::nullopt); }},
        {QStringLiteral("feedback-empty-with-shot"), [] { return window(7); }},
        {QStringLiteral("feedback-writing"), [] { return filled(2); }},
        {QStringLiteral("feedback-five-attachments"), [] { return filled(5, 128); }},
        {QStringLiteral("feedback-six-attachments"), [] { return filled(6); }},
        {QStringLiteral("feedback-blank-text"),
         [] {
             // Starts from window() and not filled(), which would put the draft text in. U+3000 is
             // the ideographic space, so the text is not empty yet holds nothing but whitespace.
             auto w = window();
             w->model().setText(QStringLiteral("\u3000\u3000"));
             attach(*w, 1);
             return std::unique_ptr<QWidget>(std::move(w));
         }},
        {QStringLiteral("feedback-sending"),
         [] {
             auto w = filled(3);
             static_cast<FeedbackWindow&>(*w).model().beginSending();
             return w;
         }},
        {QStringLiteral("feedback-sent"),
         [] {
             auto w = filled(3);
             auto& model = static_cast<FeedbackWindow&>(*w).model();
             // The model is taken through sending before it is finished, the order a real send
             // has; the failure scenes below do the same.
             model.beginSending();
             model.finishSent(1042);
             return w;
         }},
        {QStringLiteral("feedback-error"),
         [] {
             auto w = filled(2);
             auto& model = static_cast<FeedbackWindow&>(*w).model();
             model.beginSending();
             model.finishFailed(QStringLiteral("连不上 Yendar 服务器，请检查本机网络后再试"));
             return w;
         }},
        {QStringLiteral("feedback-long-error"),
         [] {
             auto w = filled(1);
             auto& model = static_cast<FeedbackWindow&>(*w).model();
             model.beginSending();
             // Several times as long as the message in feedback-error, so this picture shows how
             // the window lays out a long failure text.
             model.finishFailed(QStringLiteral("服务器没有收下这条反馈：今天从这台电脑发来的反馈太多了，"
                                               "请明天再试，或者直接写信给我们，附上反馈内容和截图。"));
             return w;
         }},
    };
}

} // namespace Gallery
