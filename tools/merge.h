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

    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* vkt = nullptr;
    QRadioButton* vkr = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* bMerge2 = nullptr;
    QPushButton* Button2 = nullptr;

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

    vkt::AppContext& ctx_;
};
