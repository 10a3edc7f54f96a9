/*
 * Shows memory read from a key or card as a hex dump and lets the user page, jump and search in
 * it. OnRead runs the transfer dialog and hands its buffer to TakeCells, which keeps all the cells
 * in m_cells and puts the first page in the hex view. Later page changes go through ShowPage,
 * which keeps m_currentPage and m_pageBase in step. FindPattern scans either the shown page or all
 * the cells, and m_searchPosition counts from the start of whichever range is chosen.
 */
#include "kestrix/shell/windows/CKvMemDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <algorithm>
#include <cstdio>

#include "kestrix/operations/TransferOp.h"
#include "kestrix/shell/CKestrixApp.h"
#include "kestrix/shell/CProgTransferDlg.h"
#include "kestrix/shell/dialogs/CFindStringDlg.h"
#include "kestrix/shell/windows/CChildFrame.h"
#include "kestrix/shell/windows/CHexEdit.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/Fonts.h"

namespace kestrix::shell {

using namespace platform::ui;

namespace {

// Tool tips by control: one message, or two joined.
struct TipRow {
    int id;
    int first;
    int second;
};
constexpr TipRow kTips[] = {
    {CKvMemDlg::IDC_READ, 445, -1},        {CKvMemDlg::IDC_HEX, 438, -1},
    {CKvMemDlg::IDC_FIND, 439, -1},        {CKvMemDlg::IDC_PREVIOUS, 443, -1},
    {CKvMemDlg::IDC_FIND_NEXT, 440, -1},   {CKvMemDlg::IDC_NEXT, 444, -1},
    {CKvMemDlg::IDC_NUM_PAGES, 446, 447},  {CKvMemDlg::IDC_FIRST, 442, -1},
    {CKvMemDlg::IDC_FIRST_PAGE, 448, 449}, {CKvMemDlg::IDC_LAST, 441, -1},
    {CKvMemDlg::IDC_ADDRESS, 437, -1},
};
// A tool tip holds at most 79 characters.
constexpr int kTipLength = 79;

// OnGoTo can read this form back, as %X accepts a leading 0x: 2048 gives 0x00000800.
QString AddressText(uint32_t address) {
    return QString::asprintf("0x%08X", address);
}

} // namespace

QFont CKvMemDlg::MemoryFont(const KestrixSettings& settings) {
    QFont font = FontFromHeight(QString::fromStdString(settings.memFont.faceName), settings.memFont.height,
                                settings.memFont.weight >= 700, settings.memFont.italic != 0);
    // Only bold or not is taken from the weight, split at 700. The typewriter hint and fixed pitch
    // below keep the dump's columns aligned even if Qt has to replace the named face.
    font.setUnderline(settings.memFont.underline != 0);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// OnSize depends on this layout: it repeats the hex view's rectangle and takes every control whose
// y is greater than 150 as part of the bottom row. A change here may need one there.
DialogTemplate CKvMemDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(436, 180);
    t.controls = {
        {IDC_PICTURE1, ControlKind::Picture, QRect(7, 5, 16, 16)},
        {IDC_PICTURE2, ControlKind::Picture, QRect(7, 5, 16, 16)},
        {IDC_ADDRESS_LABEL, ControlKind::Static, QRect(28, 9, 40, 8), "Address:", 509},
        {IDC_ADDRESS, ControlKind::Edit, QRect(70, 7, 64, 12)},
        {IDC_GOTO, ControlKind::Button, QRect(70, 7, 64, 12), "Go To", -1,
         ControlStyle::Hidden | ControlStyle::Default},
        {IDC_FIND, ControlKind::Button, QRect(142, 6, 50, 14), "Find", 510},
        {IDC_FIND_NEXT, ControlKind::Button, QRect(196, 6, 50, 14), "Next", 511, ControlStyle::Disabled},
        {IDC_FIRST, ControlKind::Button, QRect(305, 6, 28, 14), "|<"},
        {IDC_PREVIOUS, ControlKind::Button, QRect(336, 6, 28, 14), "<<"},
        {IDC_NEXT, ControlKind::Button, QRect(367, 6, 28, 14), ">>"},
        {IDC_LAST, ControlKind::Button, QRect(398, 6, 28, 14), ">|"},
        {IDC_HEX, ControlKind::Custom, QRect(7, 25, 422, 128)},
        {IDC_CARD_LOGO, ControlKind::Static, QRect(7, 161, 40, 11), "mifare", -1,
         ControlStyle::Hidden | ControlStyle::Border},
        {IDC_NUM_LABEL, ControlKind::Static, QRect(52, 163, 60, 8), "Audit pages:", 512},
        {IDC_NUM_PAGES, ControlKind::Edit, QRect(114, 161, 40, 12), "", -1, ControlStyle::Number},
        {IDC_PAGES_LABEL, ControlKind::Static, QRect(164, 163, 60, 8), "First page:", 513},
        {IDC_FIRST_PAGE, ControlKind::Edit, QRect(226, 161, 40, 12), "", -1, ControlStyle::Number},
        {IDC_READ, ControlKind::Button, QRect(379, 160, 50, 14), "Read", 514},
    };
    return t;
}

CKvMemDlg::CKvMemDlg(CKestrixApp& app, QWidget* parent)
    : FormView(Template(), app.Context().Texts(), parent), m_app(app) {
    setObjectName("KeyMemoryView");
    // The hex view takes the place the template keeps for it.
    QWidget* place = GetDlgItem(IDC_HEX);
    m_hex = new CHexEdit(this);
    m_hex->setGeometry(place->geometry());
    // The geometry has been copied by now. Registering the new view under the same id next makes
    // IDC_HEX stand for it instead of the deleted placeholder.
    delete place;
    AddControl(IDC_HEX, m_hex);
    if (auto* picture = Item<QLabel>(IDC_PICTURE2))
        picture->setPixmap(style()->standardIcon(QStyle::SP_DriveFDIcon).pixmap(16, 16));
    if (auto* picture = Item<QLabel>(IDC_PICTURE1))
        picture->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(16, 16));
    SetToolTipLookup([this](int id) { return ToolTipText(id); });

    OnCommand(IDC_READ, [this] { OnRead(); });
    OnCommand(IDC_GOTO, [this] { OnGoTo(); });
    OnCommand(IDC_FIRST, [this] { OnFirstPage(); });
    OnCommand(IDC_PREVIOUS, [this] { OnPreviousPage(); });
    OnCommand(IDC_NEXT, [this] { OnNextPage(); });
    OnCommand(IDC_LAST, [this] { OnLastPage(); });
    OnCommand(IDC_FIND, [this] { OnFind(); });
    OnCommand(IDC_FIND_NEXT, [this] { OnFindNext(); });
    // The hidden Go To button is the form's default: Enter in the address runs it.
    if (auto* address = Item<QLineEdit>(IDC_ADDRESS))
        connect(address, &QLineEdit::returnPressed, this, [this] { RunCommand(IDC_GOTO); });
    // The audit-key range typed last is kept for the next window, also when the program ends
    // with this window open.
    OnNotify(IDC_NUM_PAGES, Notify::Changed, [this] { StoreRange(); });
    OnNotify(IDC_FIRST_PAGE, Notify::Changed, [this] { StoreRange(); });
}

// Both values are written on each call, so a change in one edit also stores the other as it
// stands.
void CKvMemDlg::StoreRange() {
    KestrixSettings& settings = m_app.Settings();
    settings.numPage = static_cast<int32_t>(GetDlgItemInt(IDC_NUM_PAGES));
    settings.firstPage = static_cast<int32_t>(GetDlgItemInt(IDC_FIRST_PAGE));
}

CKvMemDlg::~CKvMemDlg() {
    // The edits still exist here, as Qt deletes child widgets later, in the QWidget destructor.
    StoreRange();
}

void CKvMemDlg::OnInitialUpdate() {
    ShowItem(IDC_PICTURE1, false);
    const KestrixSettings& settings = m_app.Settings();
    EnableToolTips(settings.toolTips == 1);
    SetLabels();
    SetHexFont(MemoryFont(settings));
    m_hex->setReadOnly(true);
    SetDlgItemText(IDC_ADDRESS, AddressText(0));
    // Each edit stores both values as it changes: take them before the first one is shown.
    const int32_t pages = settings.numPage, first = settings.firstPage;
    SetDlgItemInt(IDC_NUM_PAGES, pages);
    SetDlgItemInt(IDC_FIRST_PAGE, first);
    UpdateControls(true);
}

void CKvMemDlg::OnSize(int width, int height) {
    // The dump takes the room the form gets; the bottom row stays under it.
    const QSize ideal = TemplateSize();
    // Extra room over the template, never negative: a form 100 pixels wider gives dw = 100, a
    // narrower one gives 0 and the dump keeps its template width.
    const int dw = std::max(0, width - ideal.width()), dh = std::max(0, height - ideal.height());
    const QRect hex = Units().ToPixels(QRect(7, 25, 422, 128));
    m_hex->setGeometry(hex.adjusted(0, 0, dw, dh));
    // Positions come from the template each time, not from the current ones, so repeated resizing
    // does not add up. The row moves down by dh; Read also moves right by dw.
    for (const ControlSpec& c : Template().controls)
        if (c.dlu.y() > 150)
            MoveItem(c.id, Units().ToPixels(c.dlu).translated(c.id == IDC_READ ? dw : 0, dh));
}

void CKvMemDlg::SetLabels() {
    if (CChildFrame* frame = CChildFrame::Of(this))
        frame->SetTitle(Msg(171));
    ApplyTexts();
    update();
}

void CKvMemDlg::SetHexFont(const QFont& font) {
    m_hex->setFont(font);
    m_hex->update();
}

void CKvMemDlg::ApplyPreferences(bool toolTips, const QFont& memoryFont) {
    EnableToolTips(toolTips);
    SetHexFont(memoryFont);
}

QString CKvMemDlg::ToolTipText(int id) const {
    for (const TipRow& row : kTips)
        if (row.id == id)
            return (Msg(row.first) + (row.second >= 0 ? Msg(row.second) : QString())).left(kTipLength);
    return QString();
}

// Pages count from 0: with 3 pages, page 0 enables only Next and Last, page 1 all four buttons,
// page 2 only First and Previous. Pass setAddress as false to keep what the user typed in the
// address edit.
void CKvMemDlg::UpdateControls(bool setAddress) {
    const bool paging = !m_cells.empty() && m_pageCount > 1;
    EnableItem(IDC_FIRST, paging && m_currentPage > 0);
    EnableItem(IDC_PREVIOUS, paging && m_currentPage > 0);
    EnableItem(IDC_NEXT, paging && m_currentPage < m_pageCount - 1);
    EnableItem(IDC_LAST, paging && m_currentPage < m_pageCount - 1);
    if (setAddress)
        SetDlgItemText(IDC_ADDRESS, AddressText(m_pageBase));
    EnableItem(IDC_ADDRESS, !m_cells.empty());
    EnableItem(IDC_GOTO, !m_cells.empty());
}

// Leaves buttons, address and search position alone, so callers follow it with UpdateControls.
// With 5000 cells, page 2 starts at 4096 and shows 5000 % 2048 = 904 cells.
void CKvMemDlg::ShowPage(int page) {
    m_currentPage = static_cast<int16_t>(page);
    m_pageBase = static_cast<uint32_t>(page) * kPageCells;
    const uint32_t count = CellCount();
    uint32_t shown = kPageCells;
    if (page == m_pageCount - 1 && count % kPageCells != 0)
        shown = count % kPageCells;
    // A base at or past the end gives 0 here instead of wrapping the unsigned subtraction.
    shown = std::min(shown, count > m_pageBase ? count - m_pageBase : 0u);
    m_hex->SetData(m_cells.data() + m_pageBase, shown, m_pageBase);
}

// Pages out of range are dropped here, so the four commands can pass a computed index unchecked:
// with nothing read m_pageCount is 0 and Last asks for page -1.
void CKvMemDlg::PageButton(int page) {
    if (page < 0 || page >= m_pageCount)
        return;
    ShowPage(page);
    // A page search counts from the page start, so it begins anew on another page. A search of all
    // cells counts from cell 0 and goes on where it was.
    if (!m_searchAll)
        m_searchPosition = 0;
    UpdateControls(true);
}

void CKvMemDlg::OnFirstPage() {
    PageButton(0);
}

void CKvMemDlg::OnPreviousPage() {
    PageButton(m_currentPage - 1);
}

void CKvMemDlg::OnNextPage() {
    PageButton(m_currentPage + 1);
}

void CKvMemDlg::OnLastPage() {
    PageButton(m_pageCount - 1);
}

void CKvMemDlg::OnRead() {
    const auto pages = static_cast<int>(GetDlgItemInt(IDC_NUM_PAGES));
    const auto first = static_cast<int>(GetDlgItemInt(IDC_FIRST_PAGE));
    uint16_t pin1 = 0, pin2 = 0;
    uint8_t pw1 = 0, pw2 = 0, pw3 = 0;
    // If this gives no pins, nothing is transferred and the memory already shown stays.
    if (!m_app.GetReadPins(pin1, pin2, pw1, pw2, pw3))
        return;
    CProgTransferDlg dlg(m_app.TransferContextFor(), m_app.Settings().driverName, nullptr, 1, this);
    dlg.SetKeyData(pw1, pw2, pw3, pin1, pin2);
    dlg.SetReadRange(static_cast<uint16_t>(pages), static_cast<uint16_t>(first));
    dlg.DoModal(operations::CodeReadPages);
    TakeCells(dlg.GetReadBuffer(), dlg.IsCard() != 0, dlg.GetDeviceType(), first);
}

void CKvMemDlg::TakeCells(std::vector<uint16_t> cells, bool card, uint8_t deviceType, int firstPage) {
    m_cells = std::move(cells);
    m_currentPage = 0;
    m_pageBase = 0;
    if (m_cells.empty()) {
        m_pageCount = 0;
        ShowItem(IDC_CARD_LOGO, false);
        // Nothing was read: the memory shown before is gone too.
        m_hex->Clear();
        UpdateControls(true);
        return;
    }
    ShowItem(IDC_CARD_LOGO, card);
    const uint32_t count = CellCount();
    // Rounded up so that a part page counts: 5000 cells give 2 + 1 = 3 pages, 4096 give 2.
    m_pageCount = static_cast<int16_t>(count / kPageCells + (count % kPageCells != 0 ? 1 : 0));
    m_hex->SetData(m_cells.data(), std::min(count, kPageCells), 0);
    // For this device type the view opens at the audit page asked for: page 40 gives 40 * 64 =
    // 2560 (0x00000A00), which is on memory page 1. The address must be in the edit before OnGoTo
    // runs, as OnGoTo reads it from there.
    if (deviceType == 8) {
        SetDlgItemText(IDC_ADDRESS, AddressText(static_cast<uint32_t>(firstPage) * kAuditPageSize));
        OnGoTo();
        UpdateControls(false);
    } else {
        UpdateControls(true);
    }
}

void CKvMemDlg::OnGoTo() {
    unsigned int address = 0;
    const QByteArray text = GetDlgItemText(IDC_ADDRESS).toLatin1();
    // Reading stops at the first character that is not a hex digit; a text that does not begin
    // with a number leaves the view as it is.
    if (std::sscanf(text.constData(), "%X", &address) != 1)
        return;
    // Addresses count from 0, so CellCount() itself is already out of range.
    if (address >= CellCount()) {
        m_app.Context().Warn(this, FormatMsg(178, 0, static_cast<int>(CellCount())));
        if (auto* edit = Item<QLineEdit>(IDC_ADDRESS)) {
            edit->selectAll();
            edit->setFocus();
        }
        return;
    }
    if (address < m_pageBase || address >= m_pageBase + kPageCells)
        ShowPage(static_cast<int>(address / kPageCells));
    m_hex->SelectAddress(address);
    UpdateControls(false);
}

// Reading stops at the first item that is not a hex number, and the count read becomes the length:
// "0A FF 10" gives 10, 255, 16 and length 3. For an empty text sscanf returns -1, which max turns
// into 0.
void CKvMemDlg::SetPattern(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    unsigned int v[kMaxPattern] = {};
    const int read = std::sscanf(bytes.constData(), "%X %X %X %X %X %X %X %X %X %X %X %X", &v[0], &v[1],
                                 &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
    m_patternLength = std::max(read, 0);
    for (int k = 0; k < kMaxPattern; ++k)
        m_pattern[k] = v[k];
}

void CKvMemDlg::OnFind() {
    CFindStringDlg dlg(m_app.Context(), m_findText, m_searchAll, this);
    if (dlg.DoModal() != IDOK)
        return;
    m_findText = dlg.GetText();
    m_searchAll = dlg.GetSearchAll();
    EnableItem(IDC_FIND_NEXT, true);
    SetPattern(m_findText);
    // The old position belongs to the previous pattern and range, so the search starts at the
    // beginning.
    m_searchPosition = 0;
    const int found = FindPattern();
    if (found >= 0)
        ShowFound(found);
    else
        m_app.Context().Warn(this, FormatMsg(175, m_findText.toStdString()));
}

// A failed FindPattern sets the position back to 0, so the second call, after the message,
// searches from the start of the range. If that fails too, the selection stays.
void CKvMemDlg::OnFindNext() {
    int found = FindPattern();
    if (found < 0) {
        m_app.Context().Warn(this, Msg(177));
        found = FindPattern();
    }
    if (found >= 0)
        ShowFound(found);
}

// In a search of all cells s counts from cell 0: 5000 turns to page 2 and becomes 904 there. In a
// page search s is already relative to the shown page, which is what SelectRange is given.
void CKvMemDlg::ShowFound(int32_t s) {
    if (m_searchAll) {
        ShowPage(static_cast<int>(static_cast<uint32_t>(s) / kPageCells));
        UpdateControls(true);
        s = static_cast<int32_t>(static_cast<uint32_t>(s) % kPageCells);
    }
    m_hex->SelectRange(static_cast<uint32_t>(s), static_cast<uint32_t>(s + m_patternLength));
}

int CKvMemDlg::FindPattern() {
    const uint32_t count = CellCount();
    const uint16_t* range = m_cells.data();
    int64_t limit = count;
    if (!m_searchAll) {
        range += m_pageBase;
        const uint32_t rest = count % kPageCells;
        if (m_currentPage == m_pageCount - 1)
            limit = rest == 0 ? kPageCells : rest;
        else
            // A match that starts on the page may reach into the next one.
            limit = kPageCells + std::min<int64_t>(rest, m_patternLength - 1);
        // Never past the cells held.
        limit = std::min<int64_t>(limit, static_cast<int64_t>(count) - m_pageBase);
    }
    for (int64_t s = m_searchPosition; s < limit; ++s) {
        bool match = true;
        // Cells are compared as 16-bit values, so a cell marked 0xFFFF as not read does not match
        // the pattern byte FF. A match must lie wholly below limit.
        for (int k = 0; k < m_patternLength && match; ++k)
            match = s + k < limit && range[s + k] == m_pattern[k];
        if (match) {
            // One cell past the start of the match, not past its end, so overlapping matches are
            // found: AA AA in AA AA AA matches at 0 and then at 1.
            m_searchPosition = static_cast<int32_t>(s + 1);
            return static_cast<int>(s);
        }
    }
    m_searchPosition = 0;
    return -1;
}

} // namespace kestrix::shell
