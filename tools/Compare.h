#pragma once
// The compare window: compares two files block by block and lists the offsets of differing blocks.

#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vkt {
struct AppContext;
}

class TFCmp : public QDialog {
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
};
