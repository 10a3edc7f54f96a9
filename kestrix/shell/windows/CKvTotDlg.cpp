/*
 * Shows two separate sets of sums: running credit totals kept in the settings, each with its own
 * reset, and a report made from the operation log. LoadTotals reads the log into m_operations and
 * FillOperationList turns that into list rows and report sums, so the two run one after the other
 * and row i of the list stands for m_operations[i]. AddOperation appends a single operation to
 * both without rereading the file. Resets, printing and the changes in doubt pass
 * AskTotalsPassword first, and each way of clearing the report ends in DeleteLog.
 */
#include "kestrix/shell/windows/CKvTotDlg.h"

#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "kestrix/model/KeyCardType.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "kestrix/shell/dialogs/CDeleteReportDlg.h"
#include "kestrix/shell/dialogs/CInDoubtDlg.h"
#include "kestrix/shell/dialogs/CPasswordDlg.h"
#include "kestrix/shell/windows/CChildFrame.h"
#include "platform/core/CheckedFormat.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/PrintService.h"
#include "platform/ui/StdCommands.h"
#include "platform/ui/WaitCursor.h"

namespace kestrix::shell {

using namespace platform::ui;
using namespace operations;

namespace {

// Fixed for euro amounts; NCU amounts take their decimals from the dpp setting.
constexpr int kEuroDecimals = 2;

enum class Shown { Ncu, Euro, Count };

// The eight credit totals: reset mask bit, counter, edit, how it is shown, reset button and the
// tooltips of edit and button.
struct CreditTotalRow {
    uint32_t mask;
    CreditTotal counter;
    int edit;
    Shown shown;
    int reset;
    int editTip, resetTip;
};
constexpr CreditTotalRow kCreditTotals[] = {
    {1, TotalNcuProgrammed, CKvTotDlg::IDC_NCU_PROGRAMMED, Shown::Ncu, CKvTotDlg::IDC_RESET_NCU_PROGRAMMED,
     399, 407},
    {2, TotalNcuAdded, CKvTotDlg::IDC_NCU_ADDED, Shown::Ncu, CKvTotDlg::IDC_RESET_NCU_ADDED, 400, 408},
    {4, TotalNcuDeleted, CKvTotDlg::IDC_NCU_DELETED, Shown::Ncu, CKvTotDlg::IDC_RESET_NCU_DELETED, 401, 409},
    {8, TotalKeys, CKvTotDlg::IDC_KEYS, Shown::Count, CKvTotDlg::IDC_RESET_KEYS, 405, 413},
    {16, TotalCards, CKvTotDlg::IDC_CARDS, Shown::Count, CKvTotDlg::IDC_RESET_CARDS, 406, 414},
    {32, TotalEuroProgrammed, CKvTotDlg::IDC_EURO_PROGRAMMED, Shown::Euro,
     CKvTotDlg::IDC_RESET_EURO_PROGRAMMED, 402, 410},
    {64, TotalEuroAdded, CKvTotDlg::IDC_EURO_ADDED, Shown::Euro, CKvTotDlg::IDC_RESET_EURO_ADDED, 403, 411},
    {128, TotalEuroDeleted, CKvTotDlg::IDC_EURO_DELETED, Shown::Euro, CKvTotDlg::IDC_RESET_EURO_DELETED, 404,
     412},
};
// All eight mask bits, 1 + 2 + 4 up to 128. A further row in kCreditTotals needs its bit added
// here too, or Reset all would pass it by.
constexpr uint32_t kAllTotals = 255;

// The report edits by currency and kind (programmed, added, deleted), with their tooltips; the
// first five get message 417 after their own.
constexpr int kNcuReport[3] = {CKvTotDlg::IDC_REPORT_NCU_PROGRAMMED, CKvTotDlg::IDC_REPORT_NCU_ADDED,
                               CKvTotDlg::IDC_REPORT_NCU_DELETED};
// Both report arrays must keep the order KindIndex returns, 0 programmed, 1 added, 2 deleted,
// since its result is their index.
constexpr int kEuroReport[3] = {CKvTotDlg::IDC_REPORT_EURO_PROGRAMMED, CKvTotDlg::IDC_REPORT_EURO_ADDED,
                                CKvTotDlg::IDC_REPORT_EURO_DELETED};
struct ReportTip {
    int edit, message;
    // True when ToolTipText is to append message 417.
    bool listed;
};
constexpr ReportTip kReportTips[] = {
    {CKvTotDlg::IDC_REPORT_NCU_PROGRAMMED, 416, true},
    {CKvTotDlg::IDC_REPORT_NCU_ADDED, 418, true},
    {CKvTotDlg::IDC_REPORT_NCU_DELETED, 419, true},
    {CKvTotDlg::IDC_REPORT_EURO_PROGRAMMED, 420, true},
    {CKvTotDlg::IDC_REPORT_EURO_ADDED, 421, true},
    {CKvTotDlg::IDC_REPORT_EURO_DELETED, 422, false},
    {CKvTotDlg::IDC_RESET_ALL, 415, false},
    {CKvTotDlg::IDC_RESET_REPORT, 423, false},
    {CKvTotDlg::IDC_PRINT_REPORT, 424, false},
    {CKvTotDlg::IDC_IN_DOUBT, 919, false},
};

// The range is tested first so that IsEuroType is not asked about a type above LastKeyCardType.
// Such a type counts as NCU and gets the decimals of the setting.
bool IsEuro(uint32_t type) {
    return type <= LastKeyCardType && IsEuroType(static_cast<int>(type)) != 0;
}

// Every kind other than programmed and added falls to 2, so the result stays inside the
// three-element arrays it indexes.
int KindIndex(uint8_t kind) {
    return kind == OperationKind::Programmed ? 0 : kind == OperationKind::Added ? 1 : 2;
}

struct ListColumn {
    int heading;
    Qt::Alignment alignment;
    int width;
};
constexpr ListColumn kColumns[CKvTotDlg::ColumnCount] = {
    {182, Qt::AlignLeft, 100},   {186, Qt::AlignLeft, 150}, {183, Qt::AlignHCenter, 70},
    {184, Qt::AlignHCenter, 50}, {185, Qt::AlignRight, 50},
};

} // namespace

DialogTemplate CKvTotDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    // The report edits also hold the sums that AddOperation and RefreshNcuDecimals read back, so
    // the user must not be able to type in them.
    constexpr uint32_t value = S::ReadOnly | S::Right;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(470, 248);
    t.controls = {
        {IDC_TITLE, K::Static, QRect(7, 7, 300, 10), "CREDIT TOTALS", 673, S::Bold},
        {IDC_RESET_ALL, K::Button, QRect(383, 5, 80, 14), "Reset all", 688},
        // NCU credit totals.
        {1282, K::GroupBox, QRect(7, 24, 196, 62), "NCU CREDIT", 674},
        {1283, K::Static, QRect(14, 38, 70, 8), "Programmed", 677},
        {IDC_NCU_PROGRAMMED, K::Edit, QRect(86, 36, 70, 12), "", -1, value},
        {IDC_RESET_NCU_PROGRAMMED, K::Button, QRect(160, 36, 38, 12), "Reset", 684},
        {1284, K::Static, QRect(14, 54, 70, 8), "Added", 678},
        {IDC_NCU_ADDED, K::Edit, QRect(86, 52, 70, 12), "", -1, value},
        {IDC_RESET_NCU_ADDED, K::Button, QRect(160, 52, 38, 12), "Reset", 684},
        {1285, K::Static, QRect(14, 70, 70, 8), "Deleted", 679},
        {IDC_NCU_DELETED, K::Edit, QRect(86, 68, 70, 12), "", -1, value},
        {IDC_RESET_NCU_DELETED, K::Button, QRect(160, 68, 38, 12), "Reset", 684},
        // Euro credit totals.
        {1286, K::GroupBox, QRect(7, 92, 196, 62), "EURO CREDIT", 675},
        {1287, K::Static, QRect(14, 106, 70, 8), "Programmed", 677},
        {IDC_EURO_PROGRAMMED, K::Edit, QRect(86, 104, 70, 12), "", -1, value},
        {IDC_RESET_EURO_PROGRAMMED, K::Button, QRect(160, 104, 38, 12), "Reset", 684},
        {1288, K::Static, QRect(14, 122, 70, 8), "Added", 678},
        {IDC_EURO_ADDED, K::Edit, QRect(86, 120, 70, 12), "", -1, value},
        {IDC_RESET_EURO_ADDED, K::Button, QRect(160, 120, 38, 12), "Reset", 684},
        {1289, K::Static, QRect(14, 138, 70, 8), "Deleted", 679},
        {IDC_EURO_DELETED, K::Edit, QRect(86, 136, 70, 12), "", -1, value},
        {IDC_RESET_EURO_DELETED, K::Button, QRect(160, 136, 38, 12), "Reset", 684},
        // Numbers of keys and cards.
        {1290, K::GroupBox, QRect(7, 160, 196, 46), "KEYS AND CARDS", 676},
        {1291, K::Static, QRect(14, 174, 70, 8), "Keys", 680},
        {IDC_KEYS, K::Edit, QRect(86, 172, 70, 12), "", -1, value},
        {IDC_RESET_KEYS, K::Button, QRect(160, 172, 38, 12), "Reset", 684},
        {1292, K::Static, QRect(14, 190, 70, 8), "Cards", 681},
        {IDC_CARDS, K::Edit, QRect(86, 188, 70, 12), "", -1, value},
        {IDC_RESET_CARDS, K::Button, QRect(160, 188, 38, 12), "Reset", 684},
        // The report.
        {1298, K::GroupBox, QRect(209, 24, 254, 217), "REPORT", 685},
        {IDC_LIST, K::ListView, QRect(216, 36, 240, 122), "", -1, S::GridLines},
        {1293, K::Static, QRect(252, 163, 66, 8), "Programmed", 195, S::Center},
        {1294, K::Static, QRect(321, 163, 66, 8), "Added", 196, S::Center},
        {1295, K::Static, QRect(390, 163, 66, 8), "Deleted", 197, S::Center},
        {1296, K::Static, QRect(216, 176, 34, 8), "NCU", 682},
        {IDC_REPORT_NCU_PROGRAMMED, K::Edit, QRect(252, 174, 66, 12), "", -1, value},
        {IDC_REPORT_NCU_ADDED, K::Edit, QRect(321, 174, 66, 12), "", -1, value},
        {IDC_REPORT_NCU_DELETED, K::Edit, QRect(390, 174, 66, 12), "", -1, value},
        {1297, K::Static, QRect(216, 192, 34, 8), "EURO", 683},
        {IDC_REPORT_EURO_PROGRAMMED, K::Edit, QRect(252, 190, 66, 12), "", -1, value},
        {IDC_REPORT_EURO_ADDED, K::Edit, QRect(321, 190, 66, 12), "", -1, value},
        {IDC_REPORT_EURO_DELETED, K::Edit, QRect(390, 190, 66, 12), "", -1, value},
        {IDC_RESET_REPORT, K::Button, QRect(216, 217, 80, 16), "Reset report", 686},
        {IDC_PRINT_REPORT, K::Button, QRect(376, 217, 80, 16), "Print report", 687},
        {IDC_IN_DOUBT, K::Button, QRect(7, 217, 100, 16), "Changes in doubt...", 900, S::Hidden},
    };
    return t;
}

CKvTotDlg::CKvTotDlg(const ShellContext& context, KestrixSettings& settings, PrintService* printer,
                     QWidget* parent)
    : FormView(Template(), context.Texts(), parent), m_context(context), m_settings(settings),
      m_printer(printer) {
    setObjectName("TotalsView");
    // Smaller than the form, the window scrolls.
    setMinimumSize(TemplateSize());
    for (const CreditTotalRow& row : kCreditTotals) {
        const uint32_t mask = row.mask;
        OnCommand(row.reset, [this, mask] { ResetTotals(mask); });
    }
    OnCommand(IDC_RESET_ALL, [this] { OnResetAll(); });
    OnCommand(IDC_RESET_REPORT, [this] { OnResetReport(); });
    OnCommand(IDC_PRINT_REPORT, [this] { OnPrintReport(); });
    OnCommand(IDC_IN_DOUBT, [this] { OnChangesInDoubt(); });
    SetToolTipLookup([this](int id) { return ToolTipText(id); });
    // Gives 0 on success and the errno value otherwise; DeleteLog tells its cases apart by these.
    m_removeFile = [](const std::string& path) { return std::remove(path.c_str()) == 0 ? 0 : errno; };
}

QTreeWidget* CKvTotDlg::List() const {
    return Item<QTreeWidget>(IDC_LIST);
}

void CKvTotDlg::OnInitialUpdate() {
    EnableToolTips(m_settings.toolTips == 1);
    QTreeWidget* list = List();
    list->setColumnCount(ColumnCount);
    for (int c = 0; c < ColumnCount; ++c) {
        list->header()->resizeSection(c, Units().ScaleX(kColumns[c].width));
        list->headerItem()->setTextAlignment(c, kColumns[c].alignment | Qt::AlignVCenter);
    }
    // Besides the texts this loads the log and fills the list. It comes after the loop because it
    // also widens the operation column, which the loop's first widths would undo.
    SetLabels();
    ShowTotals();
    ShowChangesInDoubt();
}

// Sets the point in an integer amount. Padding to decimals + 1 digits guarantees a digit before
// the point: 5 with 2 decimals becomes 005 and then 0.05, while 12345 becomes 123.45. Without
// decimals the number is printed as it is.
std::string CKvTotDlg::FormatAmount(uint32_t value, int decimals) {
    if (decimals <= 0)
        return platform::FormatC("%u", value);
    std::string text = platform::FormatC("%0*u", decimals + 1, value);
    text.insert(text.size() - static_cast<size_t>(decimals), 1, '.');
    return text;
}

// Strips the point to get the integer back and sets it anew, without rounding: 12.50 with 3
// decimals becomes 1250 and then 1.250. An empty text counts as 0, and 0 decimals give the bare
// integer.
std::string CKvTotDlg::ReformatAmountText(const std::string& text, int decimals) {
    std::string digits;
    for (char c : text)
        if (c != '.')
            digits += c;
    return FormatAmount(static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 10)), decimals);
}

int CKvTotDlg::DecimalsOf(uint32_t type) const {
    return IsEuro(type) ? kEuroDecimals : m_settings.dpp;
}

void CKvTotDlg::SetLabels() {
    // The document's title is the window's.
    if (CChildFrame* frame = CChildFrame::Of(this))
        frame->SetTitle(Msg(35));
    ApplyTexts();
    QTreeWidget* list = List();
    for (int c = 0; c < ColumnCount; ++c)
        list->headerItem()->setText(c, Msg(kColumns[c].heading));
    FitOperationColumn();
    // The items keep their type names as text in the language they were read with, so a language
    // change needs the log read again before the list is filled.
    LoadTotals();
    FillOperationList();
    repaint();
}

void CKvTotDlg::FitOperationColumn() {
    // The operation texts are four known ones: the column holds the longest of them and its
    // heading in the language shown, and is never narrower than its first width.
    QTreeWidget* list = List();
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    int width = std::max(Units().ScaleX(kColumns[ColumnOperation].width),
                         list->header()->sectionSizeHint(ColumnOperation));
    // k = 0 to 2 are the three kinds; k = 3 is the PIN change, which has no kind of its own and is
    // marked by pinChange instead.
    for (int k = 0; k < 4; ++k) {
        CTotalItem item(std::string(), 0, 0, static_cast<uint8_t>(std::min(k, 2)), 0, std::string());
        item.pinChange = k == 3;
        width = std::max(width, list->fontMetrics().horizontalAdvance(
                                    FromCp1252(item.GetOperationText(m_context.messages))) +
                                    margin);
    }
    list->header()->resizeSection(ColumnOperation, width);
}

void CKvTotDlg::ShowTotals() {
    for (const CreditTotalRow& row : kCreditTotals) {
        const int32_t value = m_settings.totals[row.counter];
        switch (row.shown) {
        case Shown::Count:
            SetDlgItemText(row.edit, QString::number(value));
            break;
        case Shown::Ncu:
            SetDlgItemText(
                row.edit, QString::fromStdString(FormatAmount(static_cast<uint32_t>(value), m_settings.dpp)));
            break;
        case Shown::Euro:
            SetDlgItemText(row.edit,
                           QString::fromStdString(FormatAmount(static_cast<uint32_t>(value), kEuroDecimals)));
            break;
        }
    }
    // The dpp setting may have changed since the report was filled, and its NCU amounts have to
    // follow the totals just shown.
    RefreshNcuDecimals();
}

void CKvTotDlg::RefreshNcuDecimals() {
    // The point of every NCU amount on screen moves with the decimals, from the same integers.
    QTreeWidget* list = List();
    // Rows and m_operations are paired by index, so the loop stops at the shorter of the two. Euro
    // rows keep their two decimals, and rows without an amount stay empty.
    for (int row = 0; row < list->topLevelItemCount() && row < static_cast<int>(m_operations.size()); ++row) {
        const CTotalItem& item = m_operations[static_cast<size_t>(row)];
        if (!IsEuro(item.type) && item.HasAmount())
            list->topLevelItem(row)->setText(
                ColumnAmount, QString::fromStdString(FormatAmount(item.amount, m_settings.dpp)));
    }
    // The report sums are kept only in the edits, so their integers come from the text: with dpp
    // going from 2 to 1, 4.25 becomes 42.5.
    for (int edit : kNcuReport)
        SetDlgItemText(edit, QString::fromStdString(
                                 ReformatAmountText(GetDlgItemText(edit).toStdString(), m_settings.dpp)));
}

// Replaces m_operations only. The list shows the old rows until FillOperationList runs, so callers
// call that straight afterwards.
void CKvTotDlg::LoadTotals() {
    WaitCursor wait;
    const MessageTable& messages = m_context.messages;
    m_operations = ReadOperationLog(m_settings.reportPath,
                                    [&messages](uint32_t type) { return TypeNameOf(messages, type); });
}

// Fills every column but the date, which is set when the line is created. The line must already be
// in the list, as it is looked up by row. The user code is padded to five digits, enough for any
// 16-bit value: 42 shows as 00042. For types without one the column is left alone.
void CKvTotDlg::SetRow(int row, const CTotalItem& item) {
    QTreeWidgetItem* line = List()->topLevelItem(row);
    line->setText(ColumnType, FromCp1252(item.typeName));
    if (!IsTypeWithoutUserCode(item.type))
        line->setText(ColumnUserCode,
                      QString::fromStdString(platform::FormatC("%05u", unsigned{item.userCode})));
    line->setText(ColumnOperation, FromCp1252(item.GetOperationText(m_context.messages)));
    line->setText(ColumnAmount, item.HasAmount()
                                    ? QString::fromStdString(FormatAmount(item.amount, DecimalsOf(item.type)))
                                    : QString());
    for (int c = 0; c < ColumnCount; ++c)
        line->setTextAlignment(c, kColumns[c].alignment | Qt::AlignVCenter);
}

void CKvTotDlg::FillOperationList() {
    QTreeWidget* list = List();
    list->clear();
    // Sums are kept as integers and get their point only at the end: with dpp = 2, amounts 150 and
    // 275 add up to 425, shown as 4.25.
    uint32_t ncu[3] = {}, euro[3] = {};
    {
        WaitCursor wait;
        for (size_t i = 0; i < m_operations.size(); ++i) {
            const CTotalItem& item = m_operations[i];
            list->addTopLevelItem(new QTreeWidgetItem(QStringList{FromCp1252(item.date)}));
            SetRow(static_cast<int>(i), item);
            if (item.HasAmount())
                (IsEuro(item.type) ? euro : ncu)[KindIndex(item.kind)] += item.amount;
        }
    }
    for (int k = 0; k < 3; ++k) {
        SetDlgItemText(kNcuReport[k], QString::fromStdString(FormatAmount(ncu[k], m_settings.dpp)));
        SetDlgItemText(kEuroReport[k], QString::fromStdString(FormatAmount(euro[k], kEuroDecimals)));
    }
}

// Puts one operation at the end of m_operations and of the list and adds it to its report sum.
// Neither the log file nor the credit totals in the settings are written here.
void CKvTotDlg::AddOperation(const std::string& date, uint32_t type, uint16_t userCode, uint8_t kind,
                             uint16_t amount) {
    const bool isEuro = IsEuro(type);
    const int decimals = isEuro ? kEuroDecimals : m_settings.dpp;
    // The reference holds only as long as m_operations does not grow; nothing below adds to it.
    CTotalItem& item =
        m_operations.emplace_back(date, type, userCode, kind, amount, TypeNameOf(m_context.messages, type));
    // A line noted as a PIN change's more often than the rows already shown as one of that line.
    if (kind == OperationKind::Programmed && amount == 0) {
        // Built as a log line, without a user code for types that have none, because the noted
        // lines are compared with it as whole strings.
        const std::string line = operations::InDoubtRecords::LogLine(
            date, static_cast<int32_t>(type),
            IsTypeWithoutUserCode(type) ? std::nullopt : std::optional<uint16_t>(userCode), kind, amount);
        const std::vector<std::string> noted =
            operations::InDoubtRecords::PinChangeLines(m_settings.reportPath);
        const auto same = [&](const CTotalItem& other) {
            return other.pinChange && other.date == date && other.type == type && other.userCode == userCode;
        };
        // The new item is the last element and is left out of the count. If the line is noted
        // twice and one earlier row is marked, 2 > 1 marks this row too; with two already marked,
        // 2 > 2 fails and the row stays an ordinary programming of 0.
        item.pinChange = std::count(noted.begin(), noted.end(), line) >
                         std::count_if(m_operations.begin(), m_operations.end() - 1, same);
    }
    QTreeWidget* list = List();
    auto* line = new QTreeWidgetItem(QStringList{FromCp1252(date)});
    list->addTopLevelItem(line);
    SetRow(list->indexOfTopLevelItem(line), m_operations.back());
    list->scrollToItem(line);
    if (!item.HasAmount())
        return;
    // The report total of the row's currency and kind, read back from its edit.
    const int edit = (isEuro ? kEuroReport : kNcuReport)[KindIndex(kind)];
    // Zero decimals strip the point: 4.25 reads back as 425, and adding 100 gives 525, shown as
    // 5.25.
    const std::string shown = ReformatAmountText(GetDlgItemText(edit).toStdString(), 0);
    const uint32_t sum = static_cast<uint32_t>(std::strtoul(shown.c_str(), nullptr, 10)) + amount;
    SetDlgItemText(edit, QString::fromStdString(FormatAmount(sum, decimals)));
}

bool CKvTotDlg::AskTotalsPassword() {
    // With no password set there is nothing to ask, and the action goes ahead.
    if (m_settings.totalsPassword.empty())
        return true;
    CPasswordDlg password(m_context, m_settings.totalsPassword, 0, 0, this);
    return password.DoModal() == IDOK;
}

// Returns 1 only after both the question and the password are passed and the counters in mask are
// cleared; OnResetAll relies on this before it deletes the log. The log itself is not touched
// here.
int CKvTotDlg::ResetTotals(uint32_t mask) {
    if (m_context.boxes.MessageBox(this, Msg(189), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    if (!AskTotalsPassword())
        return 0;
    m_settings.ClearTotals(mask);
    ShowTotals();
    return 1;
}

void CKvTotDlg::DeleteLog() {
    // A count whose line the log holds and whose totals are not saved yet takes its line away with
    // the log first, so that the next start does not write it again into the new log.
    if (inDoubtRecords && !inDoubtRecords->LogRemoving(m_settings.reportPath)) {
        m_context.Warn(this, FromCp1252(m_context.messages.Format(
                                            operations::kRecordNotWrittenMsg, inDoubtRecords->Path().c_str(),
                                            inDoubtRecords->SaveFailureIn(&m_context.messages).c_str()) +
                                        "\n" + m_context.messages.Format(operations::kLogKeptMsg)));
        return;
    }
    const int error = m_removeFile(m_settings.reportPath);
    // Access denied means the log is still there, so its PIN change lines, the list and the sums
    // stay as they are.
    if (error == EACCES || error == EPERM) {
        m_context.Warn(this, Msg(190));
        return;
    }
    // The PIN changes' lines go with the log.
    if (error == 0 || error == ENOENT) {
        // A log that did not exist counts as removed, so leftover PIN change lines go as well; if
        // kept, they could mark later rows with the same line as PIN changes. A failure to remove
        // them is passed over.
        std::error_code ignored;
        std::filesystem::remove(operations::InDoubtRecords::PinChangesPathBeside(m_settings.reportPath),
                                ignored);
    }
    // Read again, not just emptied: after any other error the list shows what the file still
    // holds.
    LoadTotals();
    FillOperationList();
}

void CKvTotDlg::OnResetAll() {
    // One question and one password cover both steps; refusing either leaves counters and log
    // alone.
    if (ResetTotals(kAllTotals) == 1)
        DeleteLog();
}

void CKvTotDlg::OnResetReport() {
    if (m_context.boxes.MessageBox(this, Msg(187) + Msg(188), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!AskTotalsPassword())
        return;
    DeleteLog();
}

void CKvTotDlg::OnPrintReport() {
    // Cleared first so that an earlier print does not count when this one is refused or cancelled.
    m_printAccepted = false;
    if (!m_printer || !AskTotalsPassword())
        return;
    m_printAccepted = m_printer->Print(this, *this) > 0;
    if (!m_printAccepted)
        return;
    // Only an accepted print leads to the offer to delete the log, and the password asked for
    // above covers that deletion too.
    CDeleteReportDlg confirm(m_context, m_printCode, this);
    if (confirm.DoModal() != IDOK)
        return;
    DeleteLog();
}

void CKvTotDlg::OnPrintPreview() {
    // The preview's Print button closes it and prints as the Print command does: password, print
    // dialog, then the offer to delete the log.
    if (m_printer)
        m_printer->Preview(this, *this, [this] { OnPrintReport(); });
}

// With the shared records at hand the open changes are counted there; without them AnyOpen looks
// by the log's path. inDoubtSettled is optional and runs on every call, whether or not the button
// ends up visible.
void CKvTotDlg::ShowChangesInDoubt() {
    ShowItem(IDC_IN_DOUBT, inDoubtRecords ? CInDoubtDlg::OpenCount(*inDoubtRecords) > 0
                                          : CInDoubtDlg::AnyOpen(m_settings.reportPath));
    if (inDoubtSettled)
        inDoubtSettled();
}

void CKvTotDlg::OnChangesInDoubt() {
    // Counting or dropping a change moves the totals and the log: behind their password, as a reset.
    if (!AskTotalsPassword())
        return;
    // The window follows each choice while the dialog is still up.
    CInDoubtDlg dlg(
        m_context, m_settings,
        [this] {
            // The log comes first, since the list and its sums are made from it; ShowTotals then
            // takes the counters from the settings that the dialog was given.
            LoadTotals();
            FillOperationList();
            ShowTotals();
            ShowChangesInDoubt();
        },
        this, inDoubtRecords);
    dlg.DoModal();
    ShowChangesInDoubt();
}

bool CKvTotDlg::OnCommand(int id) {
    switch (id) {
    case StdCommand::FilePrint:
        OnPrintReport();
        return true;
    case StdCommand::FilePrintPreview:
        OnPrintPreview();
        return true;
    default:
        return false;
    }
}

bool CKvTotDlg::OnUpdateCommand(CommandUi& ui) {
    if (ui.id != StdCommand::FilePrint && ui.id != StdCommand::FilePrintPreview)
        return false;
    // Without a print service both commands are disabled, in line with OnPrintReport and
    // OnPrintPreview, which then do nothing.
    ui.Enable(m_printer != nullptr);
    return true;
}

// The credit totals are searched before the report controls, and an id found in neither table gets
// an empty text.
QString CKvTotDlg::ToolTipText(int id) const {
    for (const CreditTotalRow& row : kCreditTotals) {
        if (row.edit == id)
            return Msg(row.editTip);
        if (row.reset == id)
            return Msg(row.resetTip);
    }
    for (const ReportTip& tip : kReportTips)
        if (tip.edit == id)
            return tip.listed ? Msg(tip.message) + Msg(417) : Msg(tip.message);
    return QString();
}

} // namespace kestrix::shell
