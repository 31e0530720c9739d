#pragma once
// The pack window: packs a plain firmware image into a packed upgrade file and unpacks it again.

#include "ui/WindowParts.h"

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

    QGroupBox* GroupBox2 = nullptr;    // "Pack"
    QLabel* Label3 = nullptr;          // caption of the software version
    QComboBox* cVer = nullptr;         // software version the packed file carries
    QLabel* Label6 = nullptr;          // caption of the software ID
    QComboBox* cId = nullptr;          // software ID the packed file carries

    QGroupBox* GroupBox1 = nullptr;    // "Unpack"
    QCheckBox* chAutoOff = nullptr;    // look for the data offset in the file
    QLabel* Label1 = nullptr;          // caption of the data offset
    QComboBox* cOffset = nullptr;      // data offset when it is not looked for

    QLabel* Info = nullptr;            // what the operation is doing
    QProgressBar* Progress = nullptr;
    QPushButton* bUnp = nullptr;
    QPushButton* bPack = nullptr;
    QPushButton* Button1 = nullptr;    // exit
    QStatusBar* StatusBar1 = nullptr;  // the files of the latest operation; the zlib version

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
    // The input, then the output; the save dialog offers the input's name with `outputTag`.
    bool chooseFiles(const QString& outputTag);
    void startOperation();
    void endOperation(int result);

    vkt::AppContext& ctx_;
    QString inputPath_;
    QString outputPath_;
    bool outputIncomplete_ = false;
    QString partialFile_;   // where a failed unpack kept what came through
};
