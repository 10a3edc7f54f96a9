#include "kestrix/shell/dialogs/CInDoubtDlg.h"
#include "kestrix/operations/InDoubtTexts.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <ctime>
#include <sys/stat.h>

#include "kestrix/operations/InDoubtTexts.h"
#include "platform/core/TextFile.h"

namespace kestrix::shell {

using namespace platform::ui;
using operations::InDoubtRecords;
using Record = InDoubtRecords::Record;

namespace {

// The effect, place of the note and failures of a choice.
constexpr int kCountEffectMsg = 911, kDropEffectMsg = 913;
constexpr int kNotedInMsg = 914, kNotSettledMsg = 915, kNotWholeInLogMsg = 916, kChoiceNotNotedMsg = 917,
              kClearedAtStartMsg = 918, kNotLoggedMsg = 921;
using operations::kLogNotWrittenMsg;

struct ListColumn {
    int heading;
    int width; // at least, in dialog units
};
namespace T = operations::indoubt_texts;
constexpr ListColumn kColumns[CInDoubtDlg::ColumnCount] = {
    {T::NumberColumn, 14},   {903, 60}, {904, 60},
    {T::SerialColumn, 34},   {905, 40}, {T::CreditAfterColumn, 34},
    {T::SettledByColumn, 60}};

// How the change can be settled: by a reading of its medium (or here), by a reading only where it
// finds the whole change, or here only.
int SettledByText(const Record& record) {
    switch (InDoubtRecords::HowSettled(record)) {
    case InDoubtRecords::SettledBy::Reading:
        return record.medium == InDoubtRecords::MediumKind::Card ? T::ByReadingCard : T::ByReadingKey;
    case InDoubtRecords::SettledBy::ProofOnly:
        return T::ByProof;
    case InDoubtRecords::SettledBy::HandOnly:
        break;
    }
    return T::HereOnly;
}

// A note "being counted" is not the operator's to settle: its count was cut short, and the next
// start finishes it.
bool IsOpen(const Record& record) {
    return record.state != InDoubtRecords::State::Counting;
}

bool IsCard(const Record& record) {
    return record.medium == InDoubtRecords::MediumKind::Card;
}

} // namespace

DialogTemplate CInDoubtDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(470, 170);
    t.caption = "Changes in doubt";
    t.captionMsg = 901;
    t.controls = {
        {IDC_LABEL, K::Static, QRect(7, 7, 456, 9), "", 902},
        {IDC_LIST, K::ListView, QRect(7, 19, 456, 124), "", -1, S::GridLines | S::NoHideSel},
        {IDC_COUNT, K::Button, QRect(7, 150, 60, 14), "Count", 908},
        {IDC_DROP, K::Button, QRect(73, 150, 60, 14), "Drop", 909},
        {IDCANCEL, K::Button, QRect(403, 150, 60, 14), "Close", 475, S::Default},
    };
    return t;
}

CInDoubtDlg::CInDoubtDlg(const ShellContext& context, KestrixSettings& settings,
                         std::function<void()> settled, QWidget* parent, InDoubtRecords* records)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_settings(settings),
      m_settled(std::move(settled)),
      m_own(records ? nullptr
                    : std::make_unique<InDoubtRecords>(InDoubtRecords::PathBeside(settings.reportPath))),
      m_records(records ? *records : *m_own) {
    setObjectName("ChangesInDoubt");
    OnCommand(IDC_COUNT, [this] { OnCount(); });
    OnCommand(IDC_DROP, [this] { OnDrop(); });
    OnNotify(IDC_LIST, Notify::SelChange, [this] { UpdateButtons(); });
}

int CInDoubtDlg::OpenCount(const std::string& reportPath) {
    const std::string path = InDoubtRecords::PathBeside(reportPath);
    // Only a regular file is read: a FIFO would hold the window waiting for a writer.
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const std::optional<std::string> bytes = platform::ReadFileBytes(path);
    // Spoilt lines (the start sets them aside) keep no other change from the operator.
    std::vector<std::string> damaged;
    const auto records = bytes ? InDoubtRecords::Parse(*bytes, &damaged) : std::nullopt;
    return records ? static_cast<int>(std::count_if(records->begin(), records->end(), IsOpen)) : 0;
}

int CInDoubtDlg::OpenCount(const InDoubtRecords& records) {
    return static_cast<int>(records.Records().size() - records.CountOf(InDoubtRecords::State::Counting));
}

QTreeWidget* CInDoubtDlg::List() const {
    return Item<QTreeWidget>(IDC_LIST);
}

bool CInDoubtDlg::OnInitDialog() {
    QTreeWidget* list = List();
    list->setColumnCount(ColumnCount);
    QStringList headings;
    for (const ListColumn& column : kColumns)
        headings << Msg(column.heading);
    list->setHeaderLabels(headings);
    list->header()->setStretchLastSection(true);
    // The program's records are in step with their file, and what could not be read of it was
    // told at the start: only the dialog's own are read.
    if (m_own)
        ReadRecords();
    else
        FillList();
    return true;
}

void CInDoubtDlg::ReadRecords() {
    m_records.Load();
    if (const std::string problem =
            m_records.LoadProblem(InDoubtRecords::LanguageOfMessageFile(m_context.messages.FileName()));
        !problem.empty())
        m_context.Warn(this, FromCp1252(problem));
    FillList();
}

void CInDoubtDlg::FillList() {
    m_listed.clear();
    for (const Record& record : m_records.Records())
        if (IsOpen(record))
            m_listed.push_back(record);
    QTreeWidget* list = List();
    list->clear();
    for (const Record& record : m_listed) {
        const std::string credit = InDoubtRecords::CreditText(record, m_settings.dpp);
        const bool pinChange = InDoubtRecords::IsPinChange(record);
        auto* item = new QTreeWidgetItem(QStringList{
            QString::number(record.number),
            FromCp1252(record.noted),
            FormatMsg(IsCard(record) ? T::MediumCard : T::MediumKey, static_cast<int>(record.type),
                      static_cast<unsigned>(record.userCode.value_or(0))),
            record.serial ? QString::fromStdString(InDoubtRecords::SerialText(*record.serial)) : QString(),
            // A PIN change moves no money: neither an amount nor a credit after it.
            pinChange ? Msg(T::AmountPinChange)
                      : FromCp1252(InDoubtRecords::AmountText(m_context.messages, record, m_settings.dpp)),
            pinChange        ? Msg(T::CreditUnchanged)
            : credit.empty() ? Msg(T::CreditNotNoted)
                             : QString::fromStdString(credit),
            Msg(SettledByText(record)),
        });
        // Numbers and money read from the right.
        for (const int c : {ColumnNumber, ColumnChange, ColumnCreditAfter})
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        list->addTopLevelItem(item);
    }
    // Every column is read whole, in either language; the last takes the rest of the list.
    for (int c = 0; c < ColumnCount; ++c) {
        list->resizeColumnToContents(c);
        list->setColumnWidth(c, std::max(list->columnWidth(c), Units().ScaleX(kColumns[c].width)));
    }
    if (list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
    UpdateButtons();
}

void CInDoubtDlg::UpdateButtons() {
    const bool chosen = Selected() != nullptr;
    EnableItem(IDC_COUNT, chosen);
    EnableItem(IDC_DROP, chosen);
}

const Record* CInDoubtDlg::Selected() const {
    QTreeWidget* list = List();
    const int row = list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
    return row >= 0 && row < static_cast<int>(m_listed.size()) ? &m_listed[static_cast<size_t>(row)]
                                                               : nullptr;
}

bool CInDoubtDlg::Confirm(const Record& record, int question, int effect) {
    const QString text =
        FormatMsg(question, record.number, record.noted) + "\n" +
        FromCp1252(InDoubtRecords::DescribeToMatch(m_context.messages, record, m_settings.dpp)) + "\n\n" +
        Msg(effect) + "\n" + FormatMsg(kNotedInMsg, m_records.SettledPath());
    // No, the default: Enter leaves the note as it is.
    return m_context.boxes.MessageBox(this, text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CInDoubtDlg::OnCount() {
    const Record* record = Selected();
    // A PIN change is logged with no amount: its question promises none.
    if (!record || !Confirm(*record, IsCard(*record) ? T::CountCardNo : T::CountKeyNo,
                            InDoubtRecords::IsPinChange(*record) ? T::CountEffectNoAmount : kCountEffectMsg))
        return;
    const int number = record->number;
    // Counted as a start finishes a count cut short: the note marked "being counted" first, then
    // the log line, the totals, the settings saved, and the note dropped last; a program stopped
    // anywhere in between finishes it at its next start, counting it once.
    const InDoubtRecords::Settling settling = m_records.CountByHand(
        number, m_settings.reportPath, InDoubtRecords::LogDate(std::time(nullptr)), m_settings.totals);
    const auto among = [number](const std::vector<int>& numbers) {
        return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
    };
    const bool counted = among(settling.counted);
    if (!counted && !among(settling.leftCounting)) {
        // The note could not be marked, or its line could not be logged: nothing is counted, and
        // the file still holds it as it was.
        m_context.Warn(this, settling.logFailure.empty()
                                 ? FormatMsg(kNotSettledMsg, m_records.Path(),
                                             m_records.SaveFailureIn(&m_context.messages))
                                 : FormatMsg(kLogNotWrittenMsg, m_settings.reportPath, settling.logFailure));
        ReadRecords();
        return;
    }
    QStringList problems;
    // Its line could not be appended: neither line nor totals counted, the note left being counted
    // for the next start to finish.
    if (!counted)
        problems << FormatMsg(kNotLoggedMsg, m_settings.reportPath, settling.logFailure);
    else if (!settling.logFailure.empty())
        problems << FormatMsg(kNotWholeInLogMsg, m_settings.reportPath, settling.logFailure);
    if (settling.choiceNotNoted)
        problems << FormatMsg(kChoiceNotNotedMsg, m_records.SettledPath());
    if (!settling.counted.empty())
        if (const std::string failure =
                KestrixSettings::Describe(m_settings.SaveSettings(), m_context.messages);
            !failure.empty()) {
            // Logged, its totals not on the disk: the note stays "being counted", for the next
            // save of the settings to take them or the next start to add them.
            problems << FromCp1252(failure) << Msg(operations::kTotalsLaterMsg);
            Settled(problems);
            return;
        }
    if (!m_records.FinishSettling(settling))
        problems << FormatMsg(kClearedAtStartMsg, m_records.Path(),
                              m_records.SaveFailureIn(&m_context.messages));
    Settled(problems);
}

void CInDoubtDlg::OnDrop() {
    const Record* record = Selected();
    if (!record || !Confirm(*record, IsCard(*record) ? T::DropCardNo : T::DropKeyNo, kDropEffectMsg))
        return;
    const int number = record->number;
    if (m_records.DropByHand(number, InDoubtRecords::LogDate(std::time(nullptr)))) {
        Settled({});
        return;
    }
    if (!m_records.SaveFailure().empty()) {
        // The records could not be written: the file still holds the note.
        m_context.Warn(
            this, FormatMsg(kNotSettledMsg, m_records.Path(), m_records.SaveFailureIn(&m_context.messages)));
        ReadRecords();
        return;
    }
    Settled({FormatMsg(kChoiceNotNotedMsg, m_records.SettledPath())});
}

void CInDoubtDlg::Settled(const QStringList& problems) {
    FillList();
    if (m_settled)
        m_settled();
    if (!problems.isEmpty())
        m_context.Warn(this, problems.join("\n"));
}

} // namespace kestrix::shell
