#pragma once
// The byte view of the hex editor: offsets, a hex pane and a character pane, 16 bytes a row,
// painting only the rows on screen; a cursor with nibble editing, a selection, insert and
// overwrite modes. Overwrite mode never changes the size: typing at the end adds nothing and
// Delete removes nothing. Rows are 64-bit; the scroll bar's int range is scaled when it must be.

#include "tools/HexDocument.h"

#include <QAbstractScrollArea>
#include <QByteArray>

class HexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int BytesPerRow = 16;

    explicit HexView(QWidget* parent = nullptr);

    void setDocument(vkt::hex::HexDocument* doc);
    vkt::hex::HexDocument* document() const { return doc_; }
    // After the document changed under the view (open, undo, redo, save).
    void documentReset(uint64_t cursor = 0);

    uint64_t cursorPos() const { return cursor_; }
    // Moves the cursor, clamped to the data, and scrolls it into view.
    void seek(uint64_t pos);
    // The start moves the cursor and clears the selection; the end selects from the cursor.
    void setSelStart(uint64_t pos);
    void setSelEnd(uint64_t pos);
    bool hasSelection() const { return selecting_ && doc_ && doc_->size() > 0; }
    uint64_t selectionStart() const;
    uint64_t selectionLength() const;

    bool insertMode() const { return insertMode_; }
    void setInsertMode(bool on);
    bool inCharPane() const { return charPane_; }

    // Insert mode: replaces the selection (or inserts at the cursor) with `bytes`. Overwrite
    // mode: writes `bytes` over the data from the selection's start (or the cursor) as far as
    // the data goes; the size stays. Either way the selection goes.
    void replaceSelection(const QByteArray& bytes);
    void deleteSelection();

    uint64_t topRow() const { return topRow_; }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void scrollContentsBy(int, int) override {}

private:
    struct Layout {
        int charWidth = 0, rowHeight = 0, rulerHeight = 0;
        int offsetDigits = 1, offsetWidth = 0, hexX = 0, cellWidth = 0, charX = 0;
    };
    Layout layout() const;
    uint64_t rowCount() const;
    int visibleRows() const;
    uint64_t maxTopRow() const;
    void setTopRow(uint64_t row);
    void syncScrollBar();
    void onScrollBar(int value);
    void ensureCursorVisible();
    // Moves the cursor; with `extend` the selection grows from where the cursor was.
    void moveTo(uint64_t pos, bool extend);
    bool hitTest(QPoint p, uint64_t& pos, bool& charPane) const;
    void typeHexDigit(int digit);
    void typeByte(uint8_t byte);
    void changed();

    vkt::hex::HexDocument* doc_ = nullptr;
    uint64_t topRow_ = 0;
    uint64_t cursor_ = 0;
    uint64_t anchor_ = 0;
    bool selecting_ = false;
    int nibble_ = 0;
    bool charPane_ = false;
    bool insertMode_ = false;
    bool syncing_ = false;
};
