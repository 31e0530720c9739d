// The real message box of the program: what Enter and Escape answer. A question before an erase
// or a write must not go ahead on a key pressed out of habit.

#include "support/Modal.h"
#include "ui/Dialogs.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace vkt;

TEST(MessageBoxKeys, EnterAndEscapeGiveTheDefaultAnswerOfEachKindOfQuestion)
{
    struct Case {
        const char* name;
        BoxButtons buttons;
        Qt::Key key;
        BoxAnswer expected;
    } cases[] = {
        {"plain question, Enter", BoxButtons::YesNo, Qt::Key_Return, BoxAnswer::Yes},
        {"destructive question, Enter", BoxButtons::YesNoDefaultNo, Qt::Key_Return, BoxAnswer::No},
        {"destructive question, keypad Enter", BoxButtons::YesNoDefaultNo, Qt::Key_Enter, BoxAnswer::No},
        {"destructive question, Escape", BoxButtons::YesNoDefaultNo, Qt::Key_Escape, BoxAnswer::No},
        // Yes stays one deliberate step away: the focus moved to it, then Space.
        {"destructive question, Space on Yes", BoxButtons::YesNoDefaultNo, Qt::Key_Space, BoxAnswer::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtDialogs dialogs;
        QStringList buttons;
        test::WhenModal press([&](QWidget* box) {
            for (QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons())
                buttons << b->text().remove('&');
            // Keys go where the user's would: to the control that has the focus.
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            if (c.key == Qt::Key_Space)
                for (QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons())
                    if (static_cast<QMessageBox*>(box)->buttonRole(b) == QMessageBox::YesRole)
                        target = b;
            QTest::keyClick(target, c.key);
            // A key the box does not take must not leave the test waiting.
            if (box->isVisible())
                QTimer::singleShot(500, box, [box] { static_cast<QMessageBox*>(box)->done(-1); });
        });
        const BoxAnswer answer =
            dialogs.messageBox(nullptr, QStringLiteral("Question..."), QStringLiteral("Do you want to clear flash?"),
                               BoxIcon::Question, c.buttons);
        EXPECT_TRUE(press.seen());
        buttons.sort();
        EXPECT_EQ(buttons, QStringList({"No", "Yes"}));
        EXPECT_EQ(answer, c.expected);
    }
}
