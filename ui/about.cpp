#include "ui/about.h"

#include "core/ApplicationTitle.h"
#include "ui/AppStyle.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {
constexpr int Width = 283;
constexpr int Height = 198;
} // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TForm2"));
    setFont(vkt::dialogFont());
    setFixedSize(Width, Height);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, Width, Height);
    Image1->setPixmap(drawPicture());

    Label1 = new QLabel(QStringLiteral("Thanks to everyone who tested it on their receivers."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(p);
    fitLineOfThanks();
    // The line of thanks takes its own clicks, so they never reach the picture below it.
    Label1->installEventFilter(this);
}

// The line starts at its design place and must end inside the box: it wraps within the width
// left to it, and where the font leaves too many lines for the height below it, the font shrinks.
void TForm2::fitLineOfThanks()
{
    constexpr int Left = 66, Top = 168, Margin = 4;
    const QRect room(Left, Top, Width - Left - Margin, Height - Top - 2);
    Label1->setWordWrap(true);
    QFont font = Label1->font();
    for (int pixels = font.pixelSize(); pixels >= 8; --pixels) {
        font.setPixelSize(pixels);
        const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, room.width(), 1000), Qt::TextWordWrap,
                                                             Label1->text());
        if (needed.height() <= room.height() || pixels == 8)
            break;
    }
    Label1->setFont(font);
    Label1->setGeometry(room);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QPixmap TForm2::drawPicture()
{
    QPixmap pixmap(Width, Height);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, Height);
    sky.setColorAt(0.0, QColor(0x10, 0x30, 0x70));
    sky.setColorAt(1.0, QColor(0x02, 0x08, 0x20));
    painter.fillRect(pixmap.rect(), sky);

    // A dish pointing at the sky, the receiver's business.
    painter.setPen(QPen(QColor(0xC8, 0xD8, 0xF0), 3));
    painter.drawArc(QRect(20, 40, 70, 70), 30 * 16, 180 * 16);
    painter.drawLine(55, 75, 80, 50);
    painter.drawLine(55, 110, 55, 140);
    painter.drawLine(40, 140, 70, 140);

    QFont title = vkt::dialogFont();
    title.setPixelSize(26);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(100, 50, 175, 34), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(vkt::ApplicationTitle));
    QFont version = vkt::dialogFont();
    version.setPixelSize(14);
    painter.setFont(version);
    painter.setPen(QColor(0x87, 0xCE, 0xEB));
    painter.drawText(QRect(100, 88, 175, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Version 0.5"));
    painter.end();
    return pixmap;
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget()) {
        QRect frame = frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }
}

void TForm2::FormClick()
{
    reject();
}

void TForm2::FormKeyDown(int key)
{
    if (key == Qt::Key_Escape)
        reject();
}

void TForm2::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void TForm2::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        FormClick();
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // Only Esc closes: Enter must not accept the box as it would in a plain dialog.
    FormKeyDown(event->key());
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label1 && (event->type() == QEvent::MouseButtonPress ||
                              event->type() == QEvent::MouseButtonRelease ||
                              event->type() == QEvent::MouseButtonDblClick))
        return true;
    return QDialog::eventFilter(watched, event);
}
