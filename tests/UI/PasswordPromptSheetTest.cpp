// The one-time password prompt: Return with an empty field does nothing, a single blank is a
// password and goes on verbatim, the field is empty before the answer runs, cancelling answers
// with nothing, and the field is a masked, sensitive one.
#include "ServerViewsWidgets.h"

#include "UI/Servers/PasswordPromptSheet.h"

#include "fixtures/QtPrinters.h"
#include "fixtures/ChildNamed.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace ServerViewsWidgets;

namespace {

// Decodes the literal as UTF-8, so the Chinese texts in the checks do not depend on the system's
// locale.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// What the callback saw. password stays nullopt both when no answer came and when the answer
// carried nothing, so calls has to be read with it. The starting text of fieldWhenAnswered cannot
// be mistaken for an emptied field.
struct Answer {
    int calls = 0;
    std::optional<QByteArray> password;
    QString fieldWhenAnswered = q("(not answered)");
};

// A prompt over a window, as the callers open it.
struct Prompt {
    QWidget window;
    Answer answer;
    // A QPointer turns null once the sheet is deleted, so a test can tell a deleted sheet from a
    // hidden one. The window is its parent and deletes it at the latest.
    QPointer<PasswordPromptSheet> sheet;

    Prompt()
    {
        window.resize(400, 300);
        window.show();
        // The callback reads this member, so the answer may come only after the assignment; open()
        // therefore follows it.
        sheet = new PasswordPromptSheet(
            q("写规则块要用你的登录，再输一次密码"),
            [this](std::optional<PasswordLogin::Secret> secret) {
                ++answer.calls;
                // Read inside the callback, because a look afterwards could not tell whether the
                // field was emptied before or after the answer ran.
                answer.fieldWhenAnswered = childNamed<QLineEdit>(sheet, "password")->text();
                if (secret)
                    answer.password = QByteArray(secret->data(), qsizetype(secret->size()));
            },
            &window);
        sheet->open();
    }
};

} // namespace

TEST(PasswordPromptSheet, ReturnWithAnEmptyFieldDoesNothingAndABlankGoesOnVerbatim)
{
    Prompt p;
    ASSERT_TRUE(p.sheet->isVisible());
    EXPECT_EQ(p.sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(childNamed<QLineEdit>(p.sheet, "password")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(childNamed<QLineEdit>(p.sheet, "password")->inputMethodHints().testFlag(Qt::ImhSensitiveData));
    EXPECT_TRUE(childNamed<QLineEdit>(p.sheet, "password")->text().isEmpty());
    EXPECT_FALSE(childNamed<QPushButton>(p.sheet, "promptContinue")->isEnabled());

    // Qt reports the main Return and the keypad's Enter as different keys, so both are tried.
    press(childNamed<QLineEdit>(p.sheet, "password"), Qt::Key_Return);
    press(childNamed<QLineEdit>(p.sheet, "password"), Qt::Key_Enter);
    EXPECT_EQ(p.answer.calls, 0);
    EXPECT_TRUE(p.sheet->isVisible());

    type(childNamed<QLineEdit>(p.sheet, "password"), q(" "));
    EXPECT_TRUE(childNamed<QPushButton>(p.sheet, "promptContinue")->isEnabled());
    press(childNamed<QLineEdit>(p.sheet, "password"), Qt::Key_Return);
    EXPECT_EQ(p.answer.calls, 1);
    // One byte, the blank itself: nothing is trimmed on the way.
    EXPECT_EQ(p.answer.password, QByteArray(" "));
    EXPECT_EQ(p.answer.fieldWhenAnswered, q(""));
    ASSERT_TRUE(p.sheet);
    EXPECT_FALSE(p.sheet->isVisible());
    EXPECT_TRUE(p.window.isVisible());
}

TEST(PasswordPromptSheet, CancelEscapeAndClosingAnswerWithNothingOnce)
{
    struct Case {
        const char* name;
        std::function<void(PasswordPromptSheet*)> act;
    };
    const QList<Case> cases = {
        {"取消 after typing", [](PasswordPromptSheet* s) { childNamed<QPushButton>(s, "promptCancel")->click(); }},
        {"Escape in the field", [](PasswordPromptSheet* s) { press(childNamed<QLineEdit>(s, "password"), Qt::Key_Escape); }},
        {"closing the window", [](PasswordPromptSheet* s) { s->close(); }},
    };
    for (const Case& c : cases) {
        Prompt p;
        // Something is typed first, so the nullopt below shows that the text was dropped and not
        // that there was none.
        type(childNamed<QLineEdit>(p.sheet, "password"), q("typed"));
        c.act(p.sheet);
        EXPECT_EQ(p.answer.calls, 1) << c.name;
        EXPECT_EQ(p.answer.password, std::nullopt) << c.name;
        EXPECT_TRUE(p.window.isVisible()) << c.name;
        // Both ends are accepted here: the sheet already deleted, or still there but hidden.
        if (p.sheet) {
            EXPECT_FALSE(p.sheet->isVisible()) << c.name;
        }
    }
}

TEST(PasswordPromptSheet, ContinueClickAndDismissal)
{
    Prompt p;
    type(childNamed<QLineEdit>(p.sheet, "password"), q("密码 pw"));
    childNamed<QPushButton>(p.sheet, "promptContinue")->click();
    // Two characters of three bytes each and three of one: 9 bytes of UTF-8 arrive unchanged.
    EXPECT_EQ(p.answer.password, QByteArray("密码 pw"));
    EXPECT_EQ(p.answer.fieldWhenAnswered, q(""));
    EXPECT_EQ(p.answer.calls, 1);

    // A withdrawn question closes without an answer.
    Prompt withdrawn;
    withdrawn.sheet->dismiss();
    // Here dismiss() differs from close(): closing calls back once with nothing, dismissing does
    // not call back at all.
    EXPECT_EQ(withdrawn.answer.calls, 0);
    EXPECT_FALSE(withdrawn.sheet->isVisible());
}
