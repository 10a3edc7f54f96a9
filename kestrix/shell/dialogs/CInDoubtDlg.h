#pragma once
// The changes in doubt that no reading has settled (the medium shows a later change, the note is
// of the first file form, the medium is lost), each with when it was noted, its medium and what
// it changes, settled one by one by the operator's hand: counted (its line appended to the
// operation log, its totals added and the settings saved) or dropped (log and totals left as they
// are). Each choice is asked first and noted in the file of settled changes beside the records.
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

#include <functional>
#include <memory>

class QTreeWidget;

namespace kestrix::shell {

class CInDoubtDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 193, IDC_LABEL = 1300, IDC_LIST = 1301, IDC_COUNT = 1302, IDC_DROP = 1303 };
    // Each note with what matches it to its medium: its number, a card's serial number, the credit
    // the change leaves.
    enum Column : int {
        ColumnNumber,
        ColumnNoted,
        ColumnMedium,
        ColumnSerial,
        ColumnChange,
        ColumnCreditAfter,
        ColumnSettledBy,
        ColumnCount
    };

    // settled: runs after each choice carried out, so that the window behind shows the log and
    // the totals as they now are. records: the program's records, settled in place; none: the
    // dialog reads the file beside the operation log.
    CInDoubtDlg(const ShellContext& context, KestrixSettings& settings, std::function<void()> settled,
                QWidget* parent = nullptr, operations::InDoubtRecords* records = nullptr);
    static platform::ui::DialogTemplate Template();

    // Whether the records beside the operation log hold a change to settle by hand. Only reads:
    // a file that is not one of records is left where it is (the start tells of it).
    static bool AnyOpen(const std::string& reportPath) { return OpenCount(reportPath) > 0; }
    // How many changes the records hold to settle (0 also when they cannot be read).
    static int OpenCount(const std::string& reportPath);
    // The same of the records the program keeps, read at its start.
    static int OpenCount(const operations::InDoubtRecords& records);

    QTreeWidget* List() const;
    // The changes listed, in list order.
    const std::vector<operations::InDoubtRecords::Record>& Listed() const { return m_listed; }
    void OnCount();
    void OnDrop();

protected:
    bool OnInitDialog() override;

private:
    // The records read again from the file (after a choice that could not be written, the file
    // holds what is so), then listed.
    void ReadRecords();
    void FillList();
    void UpdateButtons();
    const operations::InDoubtRecords::Record* Selected() const;
    // The question before a choice: the change (its number, what it leaves, a card's serial), what
    // the choice does, where it is noted. No is the default.
    bool Confirm(const operations::InDoubtRecords::Record& record, int question, int effect);
    void Settled(const QStringList& problems);

    const ShellContext& m_context;
    KestrixSettings& m_settings;
    std::function<void()> m_settled;
    std::unique_ptr<operations::InDoubtRecords> m_own; // read from the file, without the program's
    operations::InDoubtRecords& m_records;
    std::vector<operations::InDoubtRecords::Record> m_listed;
};

} // namespace kestrix::shell
