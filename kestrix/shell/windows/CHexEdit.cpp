#include "kestrix/shell/windows/CHexEdit.h"

#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>

#include "platform/ui/UiText.h"

namespace kestrix::shell {

namespace {

// Characters before the first hexadecimal digit of a line: the address and two blanks.
constexpr int kHexStart = 10;
// Characters per line in the view (LF after each line).
constexpr int kShownLine = CHexEdit::kLineLength + 1;

// A byte that has a character to show: not a control character (below 32, or DEL), and not one
// of the five bytes Windows-1252 leaves undefined.
bool Printable(uint16_t byte) {
    return byte >= 32 && byte != 0x7F && byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 &&
           byte != 0x9D;
}

} // namespace

CHexEdit::CHexEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setReadOnly(true);
}

std::string CHexEdit::DumpText(const uint16_t* cells, uint32_t n, uint32_t a, const char* lineEnd) {
    std::string text;
    text.reserve((n / kCellsPerLine + 1) * (kLineLength + 2));
    char piece[16];
    for (uint32_t first = 0; first < n; first += kCellsPerLine) {
        if (first > 0)
            text += lineEnd;
        const uint32_t count = std::min<uint32_t>(kCellsPerLine, n - first);
        std::snprintf(piece, sizeof piece, "%0*X  ", GetAddressDigits(), a + first);
        text += piece;
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t cell = cells[first + i];
            if (cell == kNotRead) {
                text += "?? ";
            } else {
                std::snprintf(piece, sizeof piece, "%02X ", cell);
                text += piece;
            }
        }
        // A short last line keeps its ASCII column under the others.
        text.append(3 * (kCellsPerLine - count), ' ');
        text += ' ';
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t cell = cells[first + i];
            if (cell == kNotRead)
                text += '?';
            else if (!Printable(cell))
                text += '.';
            else
                text += static_cast<char>(cell & 0xFF);
        }
    }
    return text;
}

int CHexEdit::FindText(const std::string& text, const uint16_t* cells, uint32_t n, uint32_t a, int start) {
    const std::string dump = DumpText(cells, n, a);
    if (start < 0 || static_cast<size_t>(start) > dump.size())
        return -1;
    const size_t at = dump.find(text, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CHexEdit::CellPosition(uint32_t i) {
    return static_cast<int>(i / kCellsPerLine) * kShownLine + kHexStart +
           3 * static_cast<int>(i % kCellsPerLine);
}

void CHexEdit::SetData(const uint16_t* cells, uint32_t n, uint32_t a) {
    m_cells = cells;
    m_count = n;
    m_address = a;
    // A soft hyphen takes no room in the view: it is shown as the hyphen it is printed as, so
    // that the byte shows and the ASCII column keeps its width.
    setPlainText(platform::ui::FromCp1252(DumpText(cells, n, a, "\n")).replace(QChar(0xAD), QChar('-')));
}

void CHexEdit::Clear() {
    m_cells = nullptr;
    m_count = 0;
    m_address = 0;
    clear();
}

void CHexEdit::SelectAddress(uint32_t address) {
    const int line = static_cast<int>((address - m_address) / static_cast<uint32_t>(m_perLine));
    QTextCursor cursor(document()->findBlockByNumber(line));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void CHexEdit::SelectRange(uint32_t i, uint32_t j) {
    const int end = document()->characterCount() - 1;
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(CellPosition(i), end));
    cursor.setPosition(std::min(CellPosition(j) - 1, end), QTextCursor::KeepAnchor);
    const int h = horizontalScrollBar()->value(), v = verticalScrollBar()->value();
    setTextCursor(cursor);
    horizontalScrollBar()->setValue(h);
    verticalScrollBar()->setValue(v);
}

} // namespace kestrix::shell
