#pragma once
// The key memory window: reads the raw memory of a key, an audit key (a range of its 64-byte
// pages) or a card through the programmer unit and shows it as a hexadecimal dump, 2048 bytes
// at a time, with paging, an address to jump to and a search for a byte sequence.
#include <QFont>
#include <QString>
#include <cstdint>
#include <vector>

#include "kestrix/shell/PreferencesTarget.h"
#include "platform/ui/FormView.h"

namespace kestrix::shell {

class CHexEdit;
class CKestrixApp;
class KestrixSettings;

class CKvMemDlg : public platform::ui::FormView, public PreferencesTarget {
    Q_OBJECT
public:
    enum : int {
        IDD = 148,
        IDC_READ = 1003,
        IDC_FIND = 1004,
        IDC_FIND_NEXT = 1005,
        IDC_NUM_PAGES = 1009,
        IDC_FIRST_PAGE = 1010,
        IDC_ADDRESS = 1157,
        IDC_HEX = 1158,
        IDC_GOTO = 1161,
        IDC_PREVIOUS = 1162,
        IDC_NEXT = 1163,
        IDC_FIRST = 1164,
        IDC_LAST = 1165,
        IDC_PICTURE1 = 1177,
        IDC_PICTURE2 = 1209,
        IDC_PAGES_LABEL = 1220,
        IDC_ADDRESS_LABEL = 1231,
        IDC_NUM_LABEL = 1232,
        IDC_CARD_LOGO = 1321,
    };
    // Cells shown at a time.
    static constexpr uint32_t kPageCells = 2048;
    // Bytes of one page of an audit key.
    static constexpr uint32_t kAuditPageSize = 64;
    static constexpr int kMaxPattern = 12;

    CKvMemDlg(CKestrixApp& app, QWidget* parent = nullptr);
    ~CKvMemDlg() override;

    static platform::ui::DialogTemplate Template();
    // The memory font of the settings (face, height, weight), of fixed pitch.
    static QFont MemoryFont(const KestrixSettings& settings);

    // Texts from the message table (again after a language change).
    void SetLabels();
    void SetHexFont(const QFont& font);
    // Confirmed preferences: the tooltips follow the setting, the hex view takes the memory font.
    void ApplyPreferences(bool toolTips, const QFont& memoryFont) override;
    void UpdateControls(bool setAddress);
    void ShowPage(int page);

    // Commands.
    void OnRead();
    void OnGoTo();
    void OnFirstPage();
    void OnPreviousPage();
    void OnNextPage();
    void OnLastPage();
    void OnFind();
    void OnFindNext();

    // What a read hands over: the cells (one per byte, 0xFFFF for a byte not read), whether the
    // medium is a card, its device type and the first audit-key page asked for.
    void TakeCells(std::vector<uint16_t> cells, bool card, uint8_t deviceType, int firstPage);
    // The start of the first match of the pattern at or after the search position, relative to
    // the search range, or -1.
    int FindPattern();
    // Reads up to 12 hexadecimal numbers separated by blanks into the pattern.
    void SetPattern(const QString& text);
    void SetSearchAll(bool all) { m_searchAll = all; }
    void SetSearchPosition(int32_t position) { m_searchPosition = position; }

    int CurrentPage() const { return m_currentPage; }
    int PageCount() const { return m_pageCount; }
    uint32_t CellCount() const { return static_cast<uint32_t>(m_cells.size()); }
    uint32_t PageBase() const { return m_pageBase; }
    int32_t SearchPosition() const { return m_searchPosition; }
    CHexEdit& HexView() const { return *m_hex; }

protected:
    void OnInitialUpdate() override;
    void OnSize(int width, int height) override;

private:
    QString ToolTipText(int id) const;
    // The settings take the audit-key range of edits 1009 and 1010.
    void StoreRange();
    // Shows a match found at s (relative to the search range).
    void ShowFound(int32_t s);
    void PageButton(int page);

    CKestrixApp& m_app;
    CHexEdit* m_hex = nullptr;
    int16_t m_currentPage = 0;
    int16_t m_pageCount = 0;
    std::vector<uint16_t> m_cells;
    uint32_t m_pageBase = 0;
    int32_t m_searchPosition = 0;
    uint32_t m_pattern[kMaxPattern] = {};
    int32_t m_patternLength = 0;
    QString m_findText;
    bool m_searchAll = false;
};

} // namespace kestrix::shell
