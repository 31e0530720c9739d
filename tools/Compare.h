#pragma once
// The compare window: compares two files block by block and lists the offsets of differing blocks.

#include "shell/WindowParts.h"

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

    QPushButton* bFile1 = nullptr;
    QLabel* fsize1 = nullptr;
    QLabel* File1 = nullptr;
    QPushButton* bFile2 = nullptr;
    QLabel* fsize2 = nullptr;
    QLabel* File2 = nullptr;
    QPushButton* bCmp = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* cBlkSize = nullptr;
    QLabel* Status = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    void FormShow() override;
    void bFile1Click();
    void bFile2Click();
    void bCmpClick();

private:
    // Runs the open dialog; on a choice shows the path and its size in the row's labels.
    bool chooseFile(QLabel* path, QLabel* size);

    vkt::AppContext& ctx_;
};
