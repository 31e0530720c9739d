/*
 * Shows a byte document as rows of 16 and turns keys and mouse actions into cursor moves or
 * document edits. All positions are byte offsets, and the cursor may stand one past the last byte,
 * where insert mode appends. Most actions change the cursor, selection or data first, then bring
 * the scroll bar and top row in line, and end in changed(), which repaints and emits stateChanged.
 * Painting and hit testing both take their geometry from layout(), so what is drawn and what is
 * clicked agree.
 */
#include "ui/HexView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Past this many rows the scroll bar's int range stands for a fraction of the rows.
constexpr int ScrollSteps = 1 << 20;
constexpr int WheelRows = 3;

const QColor ChangedBack(255, 255, 168);
const QColor Maroon(128, 0, 0);
const QColor Navy(0, 0, 128);
const QColor Blue(0, 0, 255);
const QColor Aqua(0, 255, 255);
const QColor Silver(192, 192, 192);

// Counts one digit plus one for each further shift by four bits that leaves something: 0 gives 1,
// 0xFF gives 2, 0x100 gives 3.
int hexDigitsFor(uint64_t value)
{
    int digits = 1;
    while (value >>= 4)
        ++digits;
    return digits;
}

// Pads with zeros on the left but never cuts: 10 with two digits is "0A", while a longer number
// keeps all its digits.
QString hexText(uint64_t value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

} // namespace

HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(15);
    setFont(font);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    // This signal is the only way scrolling reaches the view, as scrollContentsBy is overridden to
    // do nothing.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &HexView::onScrollBar);
}

// The view keeps a bare pointer and never deletes the document, so the document must stay alive
// while it is set here. Null shows an empty view.
void HexView::setDocument(vkt::hex::HexDocument* doc)
{
    doc_ = doc;
    documentReset(0);
}

// Unlike seek(), this lets the cursor stand at size, the append place. The selection and a
// half-typed byte are dropped because their offsets may no longer mean anything in the new data.
void HexView::documentReset(uint64_t cursor)
{
    selecting_ = false;
    nibble_ = 0;
    cursor_ = doc_ ? std::min(cursor, doc_->size()) : 0;
    syncScrollBar();
    ensureCursorVisible();
    changed();
}

// Computed afresh on each call, so it follows the font and the document's size without any cache
// to invalidate.
HexView::Layout HexView::layout() const
{
    Layout l;
    const QFontMetrics fm(font());
    l.charWidth = fm.horizontalAdvance(QLatin1Char('0'));
    l.rowHeight = fm.height() + 2;
    l.rulerHeight = l.rowHeight;
    const uint64_t size = doc_ ? doc_->size() : 0;
    // The widest offset is that of the last byte, not the size: 256 bytes end at 0xFF and need two
    // digits, 257 bytes need three.
    l.offsetDigits = hexDigitsFor(size ? size - 1 : 0);
    // Room for the digits, the "0x" before them and one character of margin.
    l.offsetWidth = (l.offsetDigits + 2 + 1) * l.charWidth;
    l.cellWidth = 2 * l.charWidth + l.charWidth / 2 + 2;
    l.hexX = l.offsetWidth + l.charWidth / 2;
    // With a character width of 9 and four offset digits, offsetWidth is 63, cellWidth 24, hexX 67
    // and charX 67 + 384 + 9 = 460.
    l.charX = l.hexX + BytesPerRow * l.cellWidth + l.charWidth;
    return l;
}

uint64_t HexView::rowCount() const
{
    // One place past the last byte, where typing appends.
    const uint64_t size = doc_ ? doc_->size() : 0;
    // 15 bytes take one row, 16 bytes take two because the append place starts a new one, and an
    // empty document still has one.
    return size / BytesPerRow + 1;
}

// Counts whole rows below the ruler. The minimum of one keeps the page keys moving and the
// cursor's row reachable in a window too short for a row.
int HexView::visibleRows() const
{
    const Layout l = layout();
    return std::max(1, (viewport()->height() - l.rulerHeight) / l.rowHeight);
}

// The top row at which the last row sits at the bottom. The comparison comes first because the
// unsigned difference would wrap when everything fits.
uint64_t HexView::maxTopRow() const
{
    const uint64_t rows = rowCount();
    const uint64_t visible = static_cast<uint64_t>(visibleRows());
    return rows > visible ? rows - visible : 0;
}

// Copies topRow_ to the scroll bar, one step per row while the rows fit, scaled otherwise. topRow_
// stays the exact value and the bar only an approximation of it.
void HexView::syncScrollBar()
{
    // setRange and setValue emit valueChanged at once. Without this flag onScrollBar would write
    // the rounded bar value back into topRow_: with a maxTop of 4194304, row 6 becomes step 1,
    // which reads back as row 4.
    syncing_ = true;
    QScrollBar* bar = verticalScrollBar();
    const uint64_t maxTop = maxTopRow();
    if (maxTop <= static_cast<uint64_t>(ScrollSteps)) {
        bar->setRange(0, static_cast<int>(maxTop));
        bar->setPageStep(visibleRows());
        bar->setValue(static_cast<int>(topRow_));
    } else {
        bar->setRange(0, ScrollSteps);
        bar->setPageStep(std::max(1, ScrollSteps / 64));
        bar->setValue(static_cast<int>(static_cast<long double>(topRow_) * ScrollSteps / maxTop));
    }
    syncing_ = false;
}

// The inverse of syncScrollBar, for moves made on the bar itself. The cursor stays where it is,
// even when it scrolls out of sight.
void HexView::onScrollBar(int value)
{
    if (syncing_)
        return;
    const uint64_t maxTop = maxTopRow();
    // The product is taken in long double because value times maxTop could overflow 64 bits. The
    // last step maps to maxTop itself, so the end stays reachable.
    topRow_ = maxTop <= static_cast<uint64_t>(ScrollSteps)
                  ? static_cast<uint64_t>(value)
                  : static_cast<uint64_t>(static_cast<long double>(value) * maxTop / ScrollSteps);
    viewport()->update();
}

void HexView::setTopRow(uint64_t row)
{
    topRow_ = std::min(row, maxTopRow());
    syncScrollBar();
    viewport()->update();
}

// Scrolls by the least that shows the cursor: with 20 visible rows from row 0, a cursor in row 25
// makes row 6 the top. When it is already visible, setTopRow still runs, to clamp a top row left
// too far down by shrunken data.
void HexView::ensureCursorVisible()
{
    const uint64_t row = cursor_ / BytesPerRow;
    const uint64_t visible = static_cast<uint64_t>(visibleRows());
    if (row < topRow_)
        setTopRow(row);
    else if (row >= topRow_ + visible)
        setTopRow(row - visible + 1);
    else
        setTopRow(topRow_);
}

void HexView::changed()
{
    viewport()->update();
    emit stateChanged();
}

// Clamps to the last byte, not to the append place that moveTo() allows. The selection flag is
// left alone, so a selection in progress would now reach from the anchor to the new cursor;
// setSelStart clears it for that reason.
void HexView::seek(uint64_t pos)
{
    if (!doc_)
        return;
    const uint64_t size = doc_->size();
    cursor_ = size ? std::min(pos, size - 1) : 0;
    nibble_ = 0;
    doc_->breakTyping();
    ensureCursorVisible();
    changed();
}

void HexView::setSelStart(uint64_t pos)
{
    seek(pos);
    selecting_ = false;
    changed();
}

// Sets the anchor and leaves the cursor at the start, so setSelStart must come first:
// setSelStart(4) then setSelEnd(7) selects the four bytes 4 to 7.
void HexView::setSelEnd(uint64_t pos)
{
    if (!doc_ || doc_->size() == 0)
        return;
    anchor_ = std::min(pos, doc_->size() - 1);
    selecting_ = true;
    changed();
}

uint64_t HexView::selectionStart() const
{
    return hasSelection() ? std::min(cursor_, anchor_) : cursor_;
}

// Cursor and anchor both belong to the selection, so extending from 0 to 1 selects two bytes.
// Either may stand at size, where there is no byte: in 16 bytes, anchor 14 and cursor 16 give 2,
// and both at 16 give 0 although hasSelection() is true.
uint64_t HexView::selectionLength() const
{
    if (!hasSelection())
        return 0;
    const uint64_t last = std::min(std::max(cursor_, anchor_), doc_->size() - 1);
    const uint64_t first = std::min(cursor_, anchor_);
    return last >= first ? last - first + 1 : 0;
}

void HexView::setInsertMode(bool on)
{
    insertMode_ = on;
    changed();
}

// The anchor is set only when an extension begins; later extending moves keep it, so the selection
// can shrink and cross over to the other side. Positions past the end are clamped to size, which
// lets callers pass cursor_ + 1 unchecked.
void HexView::moveTo(uint64_t pos, bool extend)
{
    if (!doc_)
        return;
    pos = std::min(pos, doc_->size());
    if (extend && !selecting_) {
        anchor_ = cursor_;
        selecting_ = true;
    } else if (!extend) {
        selecting_ = false;
    }
    cursor_ = pos;
    nibble_ = 0;
    doc_->breakTyping();
    ensureCursorVisible();
    changed();
}

// Does not look at the mode; the callers in this class use it in insert mode only, since it
// changes the size. Start and length are taken before the erase because both depend on the current
// selection and size.
void HexView::deleteSelection()
{
    if (!hasSelection())
        return;
    const uint64_t start = selectionStart();
    doc_->erase(start, selectionLength());
    selecting_ = false;
    cursor_ = std::min(start, doc_->size());
    nibble_ = 0;
    syncScrollBar();
    ensureCursorVisible();
    changed();
}

void HexView::replaceSelection(const QByteArray& bytes)
{
    if (!doc_)
        return;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (insertMode_) {
        // Leaves the cursor at the start of the removed bytes, which is where the new ones go.
        // Without a selection it does nothing and the insert happens at the cursor.
        deleteSelection();
        doc_->insert(cursor_, data, static_cast<std::size_t>(bytes.size()));
        cursor_ = std::min(cursor_ + static_cast<uint64_t>(bytes.size()), doc_->size());
    } else {
        // Over the bytes from the selection's start on, as far as the data goes: the size stays.
        const uint64_t at = hasSelection() ? selectionStart() : cursor_;
        // Cleared only after the start is read: once it is off, selectionStart() returns the
        // cursor, which may be the selection's far end.
        selecting_ = false;
        // With 10 bytes, a start at 8 and 4 bytes to write, 2 fit and the cursor ends at 10. The
        // inner min keeps the unsigned subtraction from wrapping.
        const uint64_t fits = std::min<uint64_t>(static_cast<uint64_t>(bytes.size()), doc_->size() - std::min(at, doc_->size()));
        if (fits > 0)
            doc_->overwrite(at, data, static_cast<std::size_t>(fits));
        cursor_ = std::min(at + fits, doc_->size());
    }
    nibble_ = 0;
    syncScrollBar();
    ensureCursorVisible();
    changed();
}

// A byte takes two calls, with nibble_ telling which half comes next. Typing A then 5 over 0x3C
// gives 0xAC, then 0xA5; in insert mode a new 0xA0 appears first and becomes 0xA5. The caller must
// make sure a document is set.
void HexView::typeHexDigit(int digit)
{
    const uint64_t size = doc_->size();
    const bool append = cursor_ >= size;
    if (append && !insertMode_)
        return;   // overwriting keeps the size: nothing is added at the end
    uint8_t byte = append ? 0 : doc_->byteAt(cursor_);
    if (nibble_ == 0) {
        byte = static_cast<uint8_t>((digit << 4) | (insertMode_ ? 0 : (byte & 0x0F)));
        if (insertMode_ || append)
            doc_->insert(cursor_, &byte, 1, vkt::hex::EditKind::Typing);
        else
            doc_->overwrite(cursor_, &byte, 1, vkt::hex::EditKind::Typing);
        nibble_ = 1;
    } else {
        byte = static_cast<uint8_t>((byte & 0xF0) | digit);
        // Overwrites in insert mode too, because the first digit already created the byte. The
        // cursor is still on it, since each method that moves the cursor elsewhere resets nibble_.
        doc_->overwrite(cursor_, &byte, 1, vkt::hex::EditKind::Typing);
        nibble_ = 0;
        ++cursor_;
    }
}

void HexView::typeByte(uint8_t byte)
{
    if (!insertMode_ && cursor_ >= doc_->size())
        return;   // overwriting keeps the size: nothing is added at the end
    if (insertMode_)
        doc_->insert(cursor_, &byte, 1, vkt::hex::EditKind::Typing);
    else
        doc_->overwrite(cursor_, &byte, 1, vkt::hex::EditKind::Typing);
    ++cursor_;
    nibble_ = 0;
}

// Handles movement and removal first, each case returning on its own; what is left is treated as
// typed text for the active pane. Shift extends the selection in the movement keys.
void HexView::keyPressEvent(QKeyEvent* e)
{
    if (!doc_) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const uint64_t row = static_cast<uint64_t>(BytesPerRow);
    const uint64_t page = row * static_cast<uint64_t>(visibleRows());
    const uint64_t size = doc_->size();
    switch (e->key()) {
    case Qt::Key_Left: moveTo(cursor_ > 0 ? cursor_ - 1 : 0, shift); return;
    case Qt::Key_Right: moveTo(cursor_ + 1, shift); return;
    case Qt::Key_Up: moveTo(cursor_ >= row ? cursor_ - row : cursor_, shift); return;
    // A step down that would pass the end leaves the cursor in place: with 20 bytes, 4 goes to 20,
    // but 5 stays.
    case Qt::Key_Down: moveTo(cursor_ + row <= size ? cursor_ + row : cursor_, shift); return;
    // Less than a page from the top, the cursor goes to the first row and keeps its column.
    case Qt::Key_PageUp: moveTo(cursor_ >= page ? cursor_ - page : cursor_ % row, shift); return;
    case Qt::Key_PageDown: moveTo(cursor_ + page <= size ? cursor_ + page : cursor_, shift); return;
    case Qt::Key_Home: moveTo(ctrl ? 0 : cursor_ - cursor_ % row, shift); return;
    // The row's last column, or the append place if the data ends earlier: from 0x23 the target is
    // 0x2F.
    case Qt::Key_End: moveTo(ctrl ? size : std::min(size, cursor_ - cursor_ % row + row - 1), shift); return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        charPane_ = !charPane_;
        nibble_ = 0;
        changed();
        return;
    case Qt::Key_Insert: setInsertMode(!insertMode_); return;
    case Qt::Key_Delete:
        if (!insertMode_)
            return;   // removing bytes changes the size: insert mode only
        if (hasSelection())
            deleteSelection();
        else if (cursor_ < size) {
            // Makes the byte under the cursor a selection of one, so a single deletion takes the
            // same path as a larger one.
            anchor_ = cursor_;
            selecting_ = true;
            deleteSelection();
        }
        return;
    case Qt::Key_Backspace:
        if (hasSelection() && insertMode_)
            deleteSelection();
        else if (cursor_ > 0 && insertMode_) {
            // Steps back first, so the selection of one is the byte before the cursor: from 5,
            // byte 4 is removed and the cursor stays at 4. In overwrite mode Backspace only moves
            // left.
            anchor_ = --cursor_;
            selecting_ = true;
            deleteSelection();
        } else
            moveTo(cursor_ > 0 ? cursor_ - 1 : 0, false);
        return;
    default: break;
    }
    const QString text = e->text();
    if (text.size() != 1 || ctrl || !text[0].isPrint()) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    const QChar c = text[0];
    if (charPane_) {
        // A byte holds only the Latin-1 range: é (U+00E9) is stored as 0xE9, while € (U+20AC) is
        // ignored.
        if (c.unicode() > 0xFF)
            return;
        // Typing drops the selection but does not remove the selected bytes, in either mode; the
        // character goes in at the cursor.
        selecting_ = false;
        typeByte(static_cast<uint8_t>(c.unicode()));
    } else {
        const int digit = QString(c).toInt(nullptr, 16);
        // toInt gives 0 for anything that is not hex, so this test does the rejecting. isDigit
        // also accepts digits of other scripts, which the 0x7F limit below keeps out.
        const bool isDigit = c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
        if (!isDigit || c.unicode() > 0x7F)
            return;
        selecting_ = false;
        typeHexDigit(digit);
    }
    syncScrollBar();
    ensureCursorVisible();
    changed();
}

// Maps a viewport point to a byte and its pane. It fails on the ruler, the offset column and the
// gaps beside the panes, leaving both outputs untouched. Points beyond the data give size, the
// append place. The document must not be null.
bool HexView::hitTest(QPoint p, uint64_t& pos, bool& charPane) const
{
    const Layout l = layout();
    if (p.y() < l.rulerHeight)
        return false;
    const uint64_t row = topRow_ + static_cast<uint64_t>((p.y() - l.rulerHeight) / l.rowHeight);
    int column = -1;
    if (p.x() >= l.hexX && p.x() < l.hexX + BytesPerRow * l.cellWidth) {
        // The gap after a byte's digits is part of its cell, so a click there selects the byte to
        // its left.
        column = (p.x() - l.hexX) / l.cellWidth;
        charPane = false;
    } else if (p.x() >= l.charX && p.x() < l.charX + BytesPerRow * l.charWidth) {
        column = (p.x() - l.charX) / l.charWidth;
        charPane = true;
    }
    if (column < 0)
        return false;
    pos = std::min(row * BytesPerRow + static_cast<uint64_t>(column), doc_->size());
    return true;
}

void HexView::mousePressEvent(QMouseEvent* e)
{
    uint64_t pos = 0;
    bool pane = charPane_;
    if (!doc_ || e->button() != Qt::LeftButton || !hitTest(e->position().toPoint(), pos, pane))
        return;
    charPane_ = pane;
    // With Shift, the selection grows from the old cursor to the clicked byte; without it, the
    // cursor set here becomes the anchor of a following drag.
    moveTo(pos, e->modifiers() & Qt::ShiftModifier);
}

void HexView::mouseMoveEvent(QMouseEvent* e)
{
    uint64_t pos = 0;
    bool pane = charPane_;
    if (!doc_ || !(e->buttons() & Qt::LeftButton) || !hitTest(e->position().toPoint(), pos, pane))
        return;
    // Small movements within the pressed byte are ignored, so a plain click does not start a
    // selection. The pane under the pointer is not taken over while dragging.
    if (pos != cursor_)
        moveTo(pos, true);
}

void HexView::wheelEvent(QWheelEvent* e)
{
    const int steps = e->angleDelta().y() / 120;
    const uint64_t delta = static_cast<uint64_t>(std::abs(steps) * WheelRows);
    // Scrolling up stops at 0 here because the unsigned subtraction would wrap; scrolling down is
    // clamped in setTopRow.
    setTopRow(steps > 0 ? (topRow_ > delta ? topRow_ - delta : 0) : topRow_ + delta);
}

void HexView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // A new height changes the number of visible rows, so the top row is clamped again and the bar
    // gets its new range and page step.
    setTopRow(topRow_);
}

void HexView::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    // The cursor frame's color and the dotted border depend on focus, so gaining or losing it
    // needs a repaint.
    viewport()->update();
}

void HexView::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

// Fetches the bytes of the visible rows with one read, then paints in layers: background, ruler
// and offset column, rows, and the grid last so that cell fills do not cover it.
void HexView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QPalette pal = palette();
    const Layout l = layout();
    const QRect area = viewport()->rect();
    p.fillRect(area, pal.color(QPalette::Base));
    p.setFont(font());

    // Ruler and offset column on the button face.
    p.fillRect(0, 0, area.width(), l.rulerHeight, pal.color(QPalette::Button));
    p.fillRect(0, 0, l.offsetWidth, area.height(), pal.color(QPalette::Button));
    p.setPen(Qt::black);
    for (int c = 0; c < BytesPerRow; ++c) {
        p.drawText(QRect(l.hexX + c * l.cellWidth, 0, 2 * l.charWidth, l.rulerHeight), Qt::AlignCenter,
                   hexText(static_cast<uint64_t>(c), 2));
        p.drawText(QRect(l.charX + c * l.charWidth, 0, l.charWidth, l.rulerHeight), Qt::AlignCenter,
                   hexText(static_cast<uint64_t>(c), 1));
    }

    // One more than the whole rows, for the row cut off at the bottom edge.
    const int rows = visibleRows() + 1;
    const uint64_t size = doc_ ? doc_->size() : 0;
    const uint64_t first = topRow_ * BytesPerRow;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(rows) * BytesPerRow);
    // Not a vector of bool, which packs its bits and has no bool array to pass to read(); the
    // assertion below guards the cast's size.
    std::vector<char> changedFlags(bytes.size());
    static_assert(sizeof(bool) == sizeof(char));
    const std::size_t got = doc_ ? doc_->read(first, bytes.size(), bytes.data(),
                                              reinterpret_cast<bool*>(changedFlags.data()))
                                 : 0;
    const uint64_t selFirst = selectionStart();
    const uint64_t selCount = selectionLength();
    const bool focused = hasFocus();

    for (int r = 0; r < rows; ++r) {
        const uint64_t rowStart = first + static_cast<uint64_t>(r) * BytesPerRow;
        // Ends after the data. When the size is a multiple of 16, the empty append row appears
        // only while the cursor is on it: with 32 bytes, the row at 32 is drawn for cursor 32 but
        // not for 31. An empty document still shows its first row.
        if (rowStart > size || (rowStart == size && size % BytesPerRow == 0 && rowStart != 0 && rowStart > cursor_))
            break;
        const int y = l.rulerHeight + r * l.rowHeight;
        const bool cursorRow = cursor_ / BytesPerRow == rowStart / BytesPerRow;
        if (cursorRow)
            p.fillRect(0, y, l.offsetWidth, l.rowHeight, pal.color(QPalette::Dark));
        p.setPen(cursorRow ? pal.color(QPalette::HighlightedText) : QColor(Qt::black));
        p.drawText(QRect(l.charWidth / 2, y, l.offsetWidth - l.charWidth, l.rowHeight), Qt::AlignVCenter,
                   QStringLiteral("0x") + hexText(rowStart, l.offsetDigits));
        for (int c = 0; c < BytesPerRow; ++c) {
            const uint64_t pos = rowStart + static_cast<uint64_t>(c);
            const std::size_t i = static_cast<std::size_t>(r) * BytesPerRow + static_cast<std::size_t>(c);
            const QRect hexCell(l.hexX + c * l.cellWidth, y, 2 * l.charWidth + 2, l.rowHeight);
            const QRect charCell(l.charX + c * l.charWidth, y, l.charWidth, l.rowHeight);
            // Comes before the test for missing bytes, so the cursor is also visible at the append
            // place.
            if (pos == cursor_) {
                // The cursor frame: around the nibble in the hex pane, the byte in the other.
                const QColor frame = focused ? Navy : Aqua;
                p.setPen(frame);
                const QRect nib(hexCell.x() + nibble_ * l.charWidth, y, l.charWidth, l.rowHeight - 1);
                p.drawRect(charPane_ ? hexCell.adjusted(0, 0, -1, -1) : nib);
                p.drawRect(charCell.adjusted(0, 0, -1, -1));
            }
            if (i >= got)
                continue;
            // The offset within the selection is compared instead of the sum of start and length,
            // which avoids overflow. Selection colors take precedence over the mark for changed
            // bytes.
            const bool selected = selCount && pos >= selFirst && pos - selFirst < selCount;
            const bool isChanged = changedFlags[i];
            QColor ink = (c % 2) ? Blue : Navy;
            if (selected) {
                p.fillRect(hexCell, pal.color(QPalette::Highlight));
                p.fillRect(charCell, pal.color(QPalette::Highlight));
                ink = pal.color(QPalette::HighlightedText);
            } else if (isChanged) {
                p.fillRect(hexCell, ChangedBack);
                p.fillRect(charCell, ChangedBack);
                ink = Maroon;
            }
            p.setPen(ink);
            p.drawText(hexCell.adjusted(1, 0, 0, 0), Qt::AlignVCenter, hexText(bytes[i], 2));
            // Characters as they are: each byte is the Latin-1 character of its value.
            const QChar ch(bytes[i] < 0x20 || (bytes[i] >= 0x7F && bytes[i] < 0xA0) ? QChar('.') : QChar(bytes[i]));
            p.drawText(charCell, Qt::AlignCenter, QString(ch));
        }
        p.setPen(Silver);
        p.drawLine(l.offsetWidth, y + l.rowHeight - 1, area.width(), y + l.rowHeight - 1);
    }
    // Grid: between offsets and bytes, every four columns, and before the characters.
    p.setPen(Silver);
    // Runs up to and including 16, which puts the fifth line between the hex pane and the
    // characters.
    for (int c = 0; c <= BytesPerRow; c += 4) {
        const int x = l.hexX + c * l.cellWidth - l.charWidth / 2 - 1;
        p.drawLine(x, l.rulerHeight, x, area.height());
    }
    p.drawLine(0, l.rulerHeight - 1, area.width(), l.rulerHeight - 1);
    if (focused) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(area.adjusted(0, 0, -1, -1));
    }
}
