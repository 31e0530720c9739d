#pragma once
// The pack window: packs a plain firmware image into a packed upgrade file and unpacks it again.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace vkt {
struct AppContext;
}

class TForm4 : public QDialog {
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
};
