#pragma once
// The hex editor window: a tool bar over the byte view of one file.

#include <QDialog>

class QToolBar;
class QToolButton;

namespace vkt {
struct AppContext;
}

class TFHexEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFHexEdit(vkt::AppContext& ctx, QWidget* parent = nullptr);

    QToolBar* ToolBar1 = nullptr;
    QToolButton* bOpen = nullptr;
    QToolButton* bSave = nullptr;
    QToolButton* bSaveas = nullptr;
    QToolButton* bUndo = nullptr;
    QToolButton* bRedo = nullptr;
    QToolButton* bCut = nullptr;
    QToolButton* bCopy = nullptr;
    QToolButton* bPaste = nullptr;
    QToolButton* bFind = nullptr;
    QToolButton* bFindnext = nullptr;
    QToolButton* bExit = nullptr;

    // Stands where the byte view goes.
    QWidget* Hex1 = nullptr;
};
