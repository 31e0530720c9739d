#pragma once
// The file check window: what a firmware file's header says, its two CRCs and the write sizes
// that suit it.

#include <QDialog>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;

namespace vkt {
struct AppContext;
}

class TFInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFInfo(vkt::AppContext& ctx, QWidget* parent = nullptr);

    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* File = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;

    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label14 = nullptr;
    QPushButton* bRepair = nullptr;

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label9 = nullptr;
    QPushButton* bApply1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label10 = nullptr;
    QPushButton* bApply2 = nullptr;

    QPushButton* Button1 = nullptr;

    // The full path of the file to check, set by the main window before it shows the dialog.
    QString FileName;
};
