#pragma once
// The merge window: interleaves two files for the VKT6010 or appends three for the VKR3010.

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace vkt {
struct AppContext;
}

class TFMerge : public QDialog {
    Q_OBJECT
public:
    explicit TFMerge(vkt::AppContext& ctx, QWidget* parent = nullptr);

    QGroupBox* GroupBox1 = nullptr;  // "Select"
    QRadioButton* vkt = nullptr;     // VKT6010: interleave two files
    QRadioButton* vkr = nullptr;     // VKR3010: append three files
    QPushButton* BitBtn1 = nullptr;  // chooses file 1
    QLabel* Label1 = nullptr;        // name of file 1
    QPushButton* BitBtn2 = nullptr;  // chooses file 2
    QLabel* Label2 = nullptr;        // name of file 2
    QPushButton* BitBtn3 = nullptr;  // chooses file 3 (VKR3010)
    QLabel* Label3 = nullptr;        // name of file 3
    QPushButton* bMerge2 = nullptr;  // merges into a file the user names
    QPushButton* Button2 = nullptr;  // cancel

    // The full paths of the chosen files; empty until chosen, and again after every close.
    QString FileName1;
    QString FileName2;
    QString FileName3;

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void vktClick();
    void vkrClick();
    void bMerge2Click();
    void Button2Click();
    void FormClose();

private:
    QString chooseFile();
    void showName(QLabel* label, const QString& path);

    vkt::AppContext& ctx_;
};
