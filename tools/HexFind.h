#pragma once
// The find dialog of the hex editor: a text or a string of hexadecimal bytes to search for.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vkt {
struct AppContext;
}

class TFFind : public QDialog {
    Q_OBJECT
public:
    explicit TFFind(vkt::AppContext& ctx, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QCheckBox* chText = nullptr;
    QCheckBox* chCase = nullptr;
    QPushButton* bFind = nullptr;
    QPushButton* bCancel = nullptr;
};
