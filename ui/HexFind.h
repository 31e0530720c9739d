#pragma once
// The find dialog of the hex editor: a text or a string of hexadecimal bytes to search for.
// It is created once and keeps its input and check boxes between uses.

#include <QDialog>

#include <functional>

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

    QLabel* Label1 = nullptr;     // caption of the input
    QLineEdit* Edit1 = nullptr;   // what to find: hex digits, or text
    QCheckBox* chText = nullptr;  // the input is text, not hex
    QCheckBox* chCase = nullptr;  // text: ignore case
    QPushButton* bFind = nullptr;
    QPushButton* bCancel = nullptr;

    // Asked when Find is clicked: false keeps the dialog open so the input can be mended (the
    // check has told the user why).
    std::function<bool()> checkInput;

    // Enter clicks Find, Escape clicks Cancel; every other key goes to the input.
    bool Edit1KeyPress(int key);

protected:
    void bFindClick();
    bool eventFilter(QObject* watched, QEvent* event) override;
};
