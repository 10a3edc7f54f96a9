#pragma once
// The totals window: the credit totals the worker advances (kept in the standard settings file),
// each with its reset button, beside the operations read back from the operation log with their
// sums per currency and kind. The report is reset by deleting the log, or printed; a printed
// report is deleted once the print code on its last page is typed back. The worker adds each
// logged operation and refreshes the totals while a run goes on. The changes in doubt that no
// reading can settle are settled here by hand.
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/ShellContext.h"
#include "kestrix/shell/windows/CTotalItem.h"
#include "platform/ui/CommandUi.h"
#include "platform/ui/FormView.h"
#include "platform/ui/Printable.h"

#include <QColor>
#include <QFont>
#include <functional>
#include <optional>

class QTreeWidget;

namespace platform::ui {
class PrintService;
}

namespace kestrix::shell {

class CKvTotDlg : public platform::ui::FormView,
                  public platform::ui::Printable,
                  public platform::ui::CommandTarget {
    Q_OBJECT
public:
    enum : int {
        IDD = 172,
        IDC_LIST = 1010,
        IDC_NCU_PROGRAMMED = 1140,
        IDC_NCU_ADDED = 1141,
        IDC_NCU_DELETED = 1142,
        IDC_RESET_NCU_PROGRAMMED = 1143,
        IDC_RESET_NCU_ADDED = 1144,
        IDC_RESET_NCU_DELETED = 1145,
        IDC_RESET_ALL = 1146,
        IDC_KEYS = 1147,
        IDC_CARDS = 1148,
        IDC_RESET_KEYS = 1149,
        IDC_RESET_CARDS = 1150,
        IDC_REPORT_NCU_PROGRAMMED = 1151,
        IDC_REPORT_NCU_ADDED = 1152,
        IDC_REPORT_NCU_DELETED = 1153,
        IDC_REPORT_EURO_PROGRAMMED = 1154,
        IDC_REPORT_EURO_ADDED = 1155,
        IDC_REPORT_EURO_DELETED = 1156,
        IDC_EURO_PROGRAMMED = 1157,
        IDC_RESET_EURO_PROGRAMMED = 1158,
        IDC_EURO_ADDED = 1159,
        IDC_RESET_EURO_ADDED = 1160,
        IDC_EURO_DELETED = 1161,
        IDC_RESET_EURO_DELETED = 1162,
        IDC_RESET_REPORT = 1163,
        IDC_PRINT_REPORT = 1174,
        IDC_TITLE = 1279,
        IDC_IN_DOUBT = 1299,
    };
    enum Column : int { ColumnDate, ColumnType, ColumnUserCode, ColumnOperation, ColumnAmount, ColumnCount };

    // printer: where the report is printed and previewed (none: the print commands are off).
    CKvTotDlg(const ShellContext& context, KestrixSettings& settings, platform::ui::PrintService* printer,
              QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    // "%0*u" with at least one digit before the point, the point before the last `decimals`
    // digits; "%u" without decimals.
    static std::string FormatAmount(uint32_t value, int decimals);
    // Drops every point, reads the leading digits and formats them again with `decimals`.
    static std::string ReformatAmountText(const std::string& text, int decimals);

    // Labels and headings from the message table, then the log read again.
    void SetLabels();
    // Widens the operation column to its texts in the language shown.
    void FitOperationColumn();
    // The eight credit totals; NCU amounts on screen follow the current decimals.
    void ShowTotals();
    // One operation just logged: appended to the list and added to its report total.
    void AddOperation(const std::string& date, uint32_t type, uint16_t userCode, uint8_t kind,
                      uint16_t amount);
    void LoadTotals();
    void FillOperationList();
    // Clears the credit totals of the mask after a Yes and the totals password: 1, else 0.
    int ResetTotals(uint32_t mask);
    void OnResetAll();
    void OnResetReport();
    void OnPrintReport();
    void OnPrintPreview();
    // The button to the changes in doubt, shown while the records hold one to settle by hand.
    void ShowChangesInDoubt();
    // Told after each change settled here (the main window shows how many are kept).
    std::function<void()> inDoubtSettled;
    // The program's records of changes in doubt, settled here in place; none: the window reads
    // the file beside the operation log.
    operations::InDoubtRecords* inDoubtRecords = nullptr;
    // The changes in doubt, each counted or dropped by hand; the log and the totals shown again.
    void OnChangesInDoubt();

    // Deletes a file: 0, else the errno of the failure. The log is deleted through it.
    using FileRemover = std::function<int(const std::string& path)>;
    void SetFileRemover(FileRemover remove) { m_removeFile = std::move(remove); }

    const CTotalArray& Operations() const { return m_operations; }
    QTreeWidget* List() const;

    // The print and preview commands of the window's menu.
    using ControlHost::OnCommand;
    bool OnCommand(int id) override;
    bool OnUpdateCommand(platform::ui::CommandUi& ui) override;

    // The report's pages.
    bool OnPreparePrinting(platform::ui::PrintInfo& info) override;
    void OnBeginPrinting(QPainter& painter, platform::ui::PrintInfo& info) override;
    void OnPrepareDC(QPainter& painter, platform::ui::PrintInfo& info) override;
    void OnPrint(QPainter& painter, platform::ui::PrintInfo& info) override;
    void OnEndPrinting(QPainter& painter, platform::ui::PrintInfo& info) override;
    void PrintOperationPage(QPainter& painter, const platform::ui::PrintInfo& info);
    void PrintSummaryPage(QPainter& painter, const platform::ui::PrintInfo& info);

protected:
    void OnInitialUpdate() override;

private:
    int DecimalsOf(uint32_t type) const;
    void SetRow(int row, const CTotalItem& item);
    // NCU amounts of the list and the report formatted again with the current decimals.
    void RefreshNcuDecimals();
    // The totals password, when one is set: false when the operator cancels.
    bool AskTotalsPassword();
    // Deletes the log and reads it again (unless the deletion was refused).
    void DeleteLog();
    QString ToolTipText(int id) const;

    const ShellContext& m_context;
    KestrixSettings& m_settings;
    platform::ui::PrintService* m_printer;
    // One print job.
    int m_rowsPerPage = -1;
    int m_pageCount = 0;
    std::optional<QFont> m_titleFont;
    std::optional<QFont> m_bodyFont;
    int32_t m_printCode = 0;
    bool m_lastPage = false;
    QColor m_shade{230, 230, 230};
    bool m_printAccepted = false;
    CTotalArray m_operations;
    FileRemover m_removeFile;
};

} // namespace kestrix::shell
