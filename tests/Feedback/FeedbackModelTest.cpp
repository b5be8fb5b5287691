// The feedback draft: admission at the limit, removal, what reset() and "再写一条" keep, and
// when the text can be sent.
#include "Feedback/FeedbackModel.h"
#include "FeedbackTestKit.h"

#include <gtest/gtest.h>

namespace {

using FeedbackTestKit::fakeAttachment;

TEST(FeedbackModel, StartsAsAnEmptyDraftWithTheLogOn)
{
    // A new model needs no setup call before use. The log choice starts as true, so a test of
    // whether that choice is kept has to set it to false to tell keeping from starting over.
    FeedbackModel model;
    EXPECT_TRUE(model.text().isEmpty());
    EXPECT_TRUE(model.images().isEmpty());
    EXPECT_TRUE(model.includeLog());
    EXPECT_FALSE(model.sending());
    EXPECT_FALSE(model.error());
    // The check is on whether a number exists, not on its value: 0 is a valid report number, so it
    // can't stand for "not sent".
    EXPECT_FALSE(model.sentID());
}

TEST(FeedbackModel, AdmitsSixAttachmentsAndNoMore)
{
    FeedbackModel model;
    int changed = 0;
    QObject::connect(&model, &FeedbackModel::changed, [&] { ++changed; });
    // Neither a missing attachment nor one with empty JPEG bytes takes a place: after both
    // refusals six more are still admitted.
    EXPECT_FALSE(model.admit(std::nullopt));
    EXPECT_FALSE(model.admit(fakeAttachment({})));
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(model.admit(fakeAttachment("J" + QByteArray::number(i))));
    EXPECT_TRUE(model.isFull());
    EXPECT_FALSE(model.admit(fakeAttachment("J7")));
    ASSERT_EQ(model.images().size(), 6);
    EXPECT_EQ(model.images().last().jpeg, "J6");
    // The signal follows admission, not the call: nine calls to admit(), three of them refused,
    // give six signals.
    EXPECT_EQ(changed, 6);
}

TEST(FeedbackModel, RemovingATileRemovesOnlyThatAttachment)
{
    FeedbackModel model;
    // The same picture twice is two attachments.
    const Attachment first = fakeAttachment("same");
    const Attachment second = fakeAttachment("same");
    model.admit(first);
    model.admit(second);
    model.admit(fakeAttachment("other"));
    // Removal goes by id. Both attachments hold the bytes "same", but fakeAttachment() gives each
    // its own QUuid, so the second one must move up to index 0.
    model.remove(first.id);
    ASSERT_EQ(model.images().size(), 2);
    EXPECT_EQ(model.images()[0].id, second.id);
    // An id that matches nothing leaves the list as it is.
    model.remove(QUuid::createUuid());
    EXPECT_EQ(model.images().size(), 2);
}

TEST(FeedbackModel, ResetClearsOnlyASentDraft)
{
    // Each state function drives a filled draft to one point of its life through the model's own
    // calls, and draftKept tells whether text and image must outlive reset().
    struct Case {
        const char* name;
        std::function<void(FeedbackModel&)> state;
        bool draftKept;
    };
    const QList<Case> cases = {
        {"writing", [](FeedbackModel&) {}, true},
        {"failed", [](FeedbackModel& m) { m.beginSending(), m.finishFailed(QStringLiteral("连不上")); }, true},
        {"sending", [](FeedbackModel& m) { m.beginSending(); }, true},
        {"sent", [](FeedbackModel& m) { m.beginSending(), m.finishSent(1042); }, false},
        {"sent as number 0", [](FeedbackModel& m) { m.beginSending(), m.finishSent(0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both choices are run, since true alone would also pass if reset() put the starting value
        // back.
        for (const bool log : {true, false}) {
            FeedbackModel model;
            model.setText(QStringLiteral("草稿"));
            model.admit(fakeAttachment("J"));
            model.setIncludeLog(log);
            // The state is entered after the draft is filled, so a sent case has something to
            // clear.
            c.state(model);
            model.reset();
            EXPECT_EQ(model.text(), c.draftKept ? QStringLiteral("草稿") : QString());
            EXPECT_EQ(model.images().size(), c.draftKept ? 1 : 0);
            EXPECT_EQ(model.includeLog(), log);
            // Holds for the "sending" case too: reset() ends the sending state but keeps the
            // draft, so a running upload doesn't block the next one.
            EXPECT_FALSE(model.sending());
            EXPECT_FALSE(model.error());
            EXPECT_FALSE(model.sentID());
        }
    }
}

TEST(FeedbackModel, WriteAnotherEmptiesTheDraftAndKeepsTheLogChoice)
{
    FeedbackModel model;
    model.setText(QStringLiteral("已发送的"));
    model.admit(fakeAttachment("J"));
    // The opposite of the starting value, so the last check can tell a kept choice from a fresh
    // model.
    model.setIncludeLog(false);
    model.beginSending();
    model.finishSent(7);
    model.writeAnother();
    EXPECT_FALSE(model.sentID());
    EXPECT_TRUE(model.text().isEmpty());
    EXPECT_TRUE(model.images().isEmpty());
    EXPECT_FALSE(model.includeLog());
}

TEST(FeedbackModel, SendingStartsWithoutTheLastError)
{
    FeedbackModel model;
    // An error is recorded here without a send before it, which is enough to show that
    // beginSending() clears it.
    model.finishFailed(QStringLiteral("上次失败"));
    model.beginSending();
    EXPECT_TRUE(model.sending());
    EXPECT_FALSE(model.error());
}

TEST(FeedbackModel, OnlyTextThatIsNotBlankCanBeSent)
{
    struct Case {
        const char* name;
        QString text;
        bool sending;
        bool canSend;
    };
    // Blank covers more than ASCII: the ideographic space U+3000, the no-break space U+00A0 and
    // the line separator U+2028 count too. The last row shows that good text alone isn't enough
    // while an upload runs.
    const QList<Case> cases = {
        {"empty", {}, false, false},
        {"one blank", QStringLiteral(" "), false, false},
        {"line breaks and tabs", QStringLiteral("\n\r\n\t"), false, false},
        {"ideographic spaces", QStringLiteral("\u3000\u3000"), false, false},
        {"mixed blanks", QStringLiteral("\u3000 \n\t\u00A0\u2028"), false, false},
        {"one visible character among blanks", QStringLiteral("\u3000 好 \n"), false, true},
        {"a word", QStringLiteral("没反应"), false, true},
        {"a word while sending", QStringLiteral("没反应"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeedbackModel::canSend(c.text, c.sending), c.canSend);
    }
    // Trimming works on the two ends. The empty line between the paragraphs stays, as a blank
    // there belongs to what the user wrote.
    EXPECT_EQ(FeedbackModel::trimmedText(QStringLiteral("\u3000 第一行\n\n第二行 \u3000\n")),
              QStringLiteral("第一行\n\n第二行"));
}

} // namespace
