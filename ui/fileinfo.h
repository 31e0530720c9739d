#pragma once
// The file check window: what a firmware file's header says, its two CRCs and the write sizes
// that suit it. The check itself lives in FileCheck, the repair in FileRepair; this window shows
// their findings and hands a write size to the main window.

#include "ui/WindowParts.h"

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

    QFrame* Panel1 = nullptr;        // file and status
    QLabel* Image1 = nullptr;        // status picture
    QLabel* Label11 = nullptr;       // caption of the file name
    QLabel* File = nullptr;          // file name
    QLabel* Label12 = nullptr;       // caption of the status
    QLabel* Label13 = nullptr;       // status word

    QGroupBox* GroupBox2 = nullptr;  // "Software": what the header says
    QLabel* Label1 = nullptr;        // caption of the size
    QLabel* Label6 = nullptr;        // size field of the header
    QLabel* Label3 = nullptr;        // caption of the version
    QLabel* Label8 = nullptr;        // software version
    QLabel* Label2 = nullptr;        // caption of CRC 1
    QLabel* Label7 = nullptr;        // CRC 1 (the body)
    QLabel* Label15 = nullptr;       // caption of CRC 2
    QLabel* Label14 = nullptr;       // CRC 2 (the header)
    QPushButton* bRepair = nullptr;  // writes the CRCs the check found into the file

    QGroupBox* GroupBox1 = nullptr;  // "Write size"
    QLabel* Label4 = nullptr;        // caption of the minimum
    QLabel* Label9 = nullptr;        // image length, the least write length
    QPushButton* bApply1 = nullptr;  // minimum into the Write length field
    QLabel* Label5 = nullptr;        // caption of the maximum
    QLabel* Label10 = nullptr;       // the most write length the file gives
    QPushButton* bApply2 = nullptr;  // maximum into the Write length field

    QPushButton* Button1 = nullptr;  // OK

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
    // The name without its folder, shortened in the middle to fit the panel; the path as tool tip.
    void showFileName(const QString& name);
    QString message(int slot) const;
    void applyWriteSize(const QLabel* from);
    void setPicture(int index);

    vkt::AppContext& ctx_;
    vkt::MainWindowServices* main_ = nullptr;
    // Repair cannot make CRC 1 right for a body that runs past the end of the file.
    bool bodyInFile_ = true;
};
