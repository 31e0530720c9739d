#pragma once
// The file check window: what a firmware file's header says, its two CRCs and the write sizes
// that suit it. The check itself lives in FileCheck, the repair in FileRepair; this window shows
// their findings and hands a write size to the main window.

#include "shell/WindowParts.h"

#include <QPixmap>

#include <array>
#include <cstdint>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;

namespace vkt {
struct AppContext;
struct CheckTexts;
class MainWindowServices;
}

class TFInfo : public vkt::FormDialog {
    Q_OBJECT
public:
    explicit TFInfo(vkt::AppContext& ctx, QWidget* parent = nullptr);

    // The main window whose message texts the check shows and whose Write length field Apply
    // fills. Without one the window speaks English and Apply does nothing.
    void setMainWindow(vkt::MainWindowServices* main) { main_ = main; }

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

    // Picture 0: file sound; 1: wrong size, also the picture before a check; 2: CRC wrong.
    std::array<QPixmap, 3> ImageList1;

    // The full path of the file to check, set by the main window before it shows the dialog.
    QString FileName;
    // What Repair writes as CRC 1: the stored value when it matched, else the computed one.
    uint32_t Crc1Value = 0;

    void FormShow() override;
    void RunCheck();
    void bApply1Click();
    void bApply2Click();
    void bRepairClick();
    void Button1Click();
    void FormClose();

    // Closing by any way (OK, Esc, the title bar) ends here, and so runs FormClose.
    void done(int result) override;

private:
    void showFields(const vkt::CheckTexts& texts);
    QString message(int slot) const;
    void applyWriteSize(const QLabel* from);
    void setPicture(int index);

    vkt::AppContext& ctx_;
    vkt::MainWindowServices* main_ = nullptr;
    // Repair cannot make CRC 1 right for a body that runs past the end of the file.
    bool bodyInFile_ = true;
};
