#pragma once
// TForm2, the About box: a borderless picture with the program's name and version and a line
// of thanks. A click on the picture or Esc closes it; a click on the line of thanks does not.

#include <QDialog>

class QLabel;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    QLabel* Image1;  // the picture, the whole box
    QLabel* Label1;  // the line of thanks

    void FormClick();
    void FormKeyDown(int key);

    // The about picture, drawn by the program itself.
    static QPixmap drawPicture();

private:
    void fitLineOfThanks();

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
