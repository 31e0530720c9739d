#pragma once
// The compare window: compares two files block by block and lists the offsets of differing blocks.

#include "ui/WindowParts.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vkt {
struct AppContext;
}

class TFCmp : public vkt::FormDialog {
    Q_OBJECT
public:
    explicit TFCmp(vkt::AppContext& ctx, QWidget* parent = nullptr);

    QPushButton* bFile1 = nullptr;    // chooses file 1
    QLabel* fsize1 = nullptr;         // size of file 1
    QLabel* File1 = nullptr;          // path of file 1
    QPushButton* bFile2 = nullptr;    // chooses file 2
    QLabel* fsize2 = nullptr;         // size of file 2
    QLabel* File2 = nullptr;          // path of file 2
    QPushButton* bCmp = nullptr;
    QLabel* Label3 = nullptr;         // caption of the block size
    QComboBox* cBlkSize = nullptr;    // block size in bytes
    QLabel* Status = nullptr;         // what the comparison found
    QPlainTextEdit* Memo1 = nullptr;  // offsets of the blocks that differ

    void FormShow() override;
    void bFile1Click();
    void bFile2Click();
    void bCmpClick();

private:
    // Runs the open dialog; on a choice shows the path and its size in the row's labels.
    bool chooseFile(QLabel* path, QLabel* size);

    vkt::AppContext& ctx_;
};
