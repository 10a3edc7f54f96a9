#pragma once
// The read-only hexadecimal dump of key memory: one line per 16 cells with the address, the
// bytes in hexadecimal ("??" for a byte not read) and an ASCII column ("." for a byte without a
// character, "?" for one not read). The view shows the lines separated by LF; the dump text as a
// file holds them separated by CR LF.
#include <QPlainTextEdit>
#include <cstdint>
#include <string>

namespace kestrix::shell {

class CHexEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr uint16_t kNotRead = 0xFFFF;
    static constexpr int kCellsPerLine = 16;
    // Characters of a line without its line end.
    static constexpr int kLineLength = 75;

    explicit CHexEdit(QWidget* parent = nullptr);

    static int GetAddressDigits() { return 8; }
    // The dump of n cells from address a (Windows-1252 bytes), lines separated by lineEnd, no
    // line end after the last one.
    static std::string DumpText(const uint16_t* cells, uint32_t n, uint32_t a, const char* lineEnd = "\r\n");
    // The position of the first occurrence of text at or after start in the CR LF dump of the
    // cells, or -1 (also when start lies beyond the dump's end).
    static int FindText(const std::string& text, const uint16_t* cells, uint32_t n, uint32_t a, int start);
    // Position in the shown text of the first hexadecimal digit of cell i (relative to the first
    // cell shown).
    static int CellPosition(uint32_t i);

    // Shows the dump of n cells from address a and remembers them (not owned).
    void SetData(const uint16_t* cells, uint32_t n, uint32_t a);
    // Shows nothing.
    void Clear();
    // Puts the caret at the start of the line holding the address and scrolls it into view.
    void SelectAddress(uint32_t address);
    // Selects from the first digit of cell i to the character before the first digit of cell j,
    // without scrolling.
    void SelectRange(uint32_t i, uint32_t j);

    uint32_t ShownCount() const { return m_count; }
    uint32_t FirstAddress() const { return m_address; }

private:
    const uint16_t* m_cells = nullptr;
    uint32_t m_count = 0;
    int m_perLine = kCellsPerLine;
    uint32_t m_address = 0;
};

} // namespace kestrix::shell
