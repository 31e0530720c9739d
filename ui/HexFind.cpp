/*
 * Builds the fixed-size find window and funnels every way of confirming through bFindClick. Enter
 * in the input is caught by an event filter and turned into a click on Find, Escape into a click
 * on Cancel. The dialog closes as accepted once checkInput, if one is set, returns true.
 */
#include "ui/HexFind.h"

#include "ui/AppStyle.h"
#include "ui/LabelWidgets.h"
#include "ui/WindowParts.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

using vkt::placeWidget;

TFFind::TFFind(vkt::AppContext&, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("Find"));
    setFixedSize(203, 114);

    Label1 = vkt::placeLabel(this, "Label1", QStringLiteral("Enter text or hex data:"), 8, 8);
    Edit1 = placeWidget<QLineEdit>(this, "Edit1", {8, 24, 187, 21});
    chText = placeWidget<QCheckBox>(this, "chText", QStringLiteral("Text"), {8, 52, 81, 17});
    chCase = placeWidget<QCheckBox>(this, "chCase", QStringLiteral("Ignore case"), {96, 52, 99, 17});
    bFind = placeWidget<QPushButton>(this, "bFind", QStringLiteral("Find"), {24, 80, 75, 25});
    bCancel = placeWidget<QPushButton>(this, "bCancel", QStringLiteral("Cancel"), {104, 80, 75, 25});
    bFind->setDefault(true);
    connect(bFind, &QPushButton::clicked, this, &TFFind::bFindClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    Edit1->installEventFilter(this);
}

void TFFind::bFindClick()
{
    // With no check set, any input is accepted, an empty one included. After a refusal the text is
    // selected, so typing replaces it.
    if (checkInput && !checkInput()) {
        Edit1->setFocus();
        Edit1->selectAll();
        return;
    }
    accept();
}

bool TFFind::Edit1KeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        bFind->click();
        // Returning true consumes the key; otherwise it could travel on to QDialog, which would
        // act on Enter or Escape a second time.
        return true;
    }
    if (key == Qt::Key_Escape) {
        bCancel->click();
        return true;
    }
    return false;
}

bool TFFind::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress)
        return Edit1KeyPress(static_cast<QKeyEvent*>(event)->key());
    return QDialog::eventFilter(watched, event);
}
