/*
 * Builds a tool window with a row of text buttons above a plain widget that takes the remaining
 * space. The constructor does it all in order: the bar, its buttons through one helper, then the
 * layout that stacks the two. Every widget has a Qt parent and is deleted with the window, so the
 * public pointers never own anything.
 */
#include "tools/HexEditor.h"

#include "shell/AppStyle.h"

#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TFHexEdit::TFHexEdit(vkt::AppContext&, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("HexEdit"));
    setMinimumSize(280, 260);
    resize(696, 507);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);

    // Until the buttons get their pictures they show their tool tip as text.
    auto addButton = [this](const char* name, const QString& tip) {
        // The bar shows widgets in the order they are added, so the order of the calls below is
        // the order on screen.
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(tip);
        button->setText(tip);
        ToolBar1->addWidget(button);
        return button;
    };
    bOpen = addButton("bOpen", QStringLiteral("Open file"));
    bSave = addButton("bSave", QStringLiteral("Save"));
    bSaveas = addButton("bSaveas", QStringLiteral("Save as..."));
    ToolBar1->addSeparator();
    bUndo = addButton("bUndo", QStringLiteral("Undo"));
    bRedo = addButton("bRedo", QStringLiteral("Redo"));
    ToolBar1->addSeparator();
    bCut = addButton("bCut", QStringLiteral("Cut"));
    bCopy = addButton("bCopy", QStringLiteral("Copy"));
    bPaste = addButton("bPaste", QStringLiteral("Paste"));
    ToolBar1->addSeparator();
    bFind = addButton("bFind", QStringLiteral("Find"));
    bFindnext = addButton("bFindnext", QStringLiteral("Find next"));
    ToolBar1->addSeparator();
    bExit = addButton("bExit", QStringLiteral("Exit"));

    Hex1 = new QWidget(this);
    Hex1->setObjectName(QStringLiteral("Hex1"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    // The stretch of 1 gives extra height to Hex1, while the bar, with stretch 0, keeps its
    // preferred height.
    layout->addWidget(Hex1, 1);
}
