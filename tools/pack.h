#pragma once
// The pack window: packs a plain firmware image into a packed upgrade file and unpacks it again.

#include "shell/WindowParts.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QPainter;
class QRect;
class QStatusBar;

namespace vkt {
struct AppContext;
}

class TForm4 : public vkt::FormDialog {
    Q_OBJECT
public:
    explicit TForm4(vkt::AppContext& ctx, QWidget* parent = nullptr);

    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* cVer = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* cId = nullptr;

    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* chAutoOff = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cOffset = nullptr;

    QLabel* Info = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* bUnp = nullptr;
    QPushButton* bPack = nullptr;
    QPushButton* Button1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    // The input's and the output's file names of the latest operation; empty after each showing.
    QString StatusText;

    void bPackClick();
    void bUnpClick();
    void Button1Click();
    void FormShow() override;
    void StatusBar1DrawPanel(int panel, QPainter& painter, const QRect& rect);
    int DoPack();
    int DoUnpack();

    // What panel 0 and panel 1 of the status bar show.
    QString statusPanelText(int panel) const;

private:
    bool chooseFiles();
    void startOperation();
    void endOperation(int result);

    vkt::AppContext& ctx_;
    QString inputPath_;
    QString outputPath_;
    bool outputIncomplete_ = false;
};
