/*
 * Runs the life of an editor dialog over one configuration. Opening takes a snapshot of the
 * variable list; OK and Save As first move the controls into the list through CommitAndStore, then
 * hand it to the configuration-file object, and OK uses the snapshot to tell whether there is
 * anything to save. The pair selection and checksum helpers work directly on the same list and
 * leave error flags behind: a repair acts only after a selection has failed, and the next checksum
 * store reports and clears a failed check.
 */
#include "kestrix/editors/CVarPageDlg.h"

#include "kestrix/model/KeyCardType.h"
#include "platform/ui/UiText.h"

#include <QLineEdit>

namespace kestrix::editors {

using namespace platform::ui;

// One alternative pair: two variables, the selectors that say which holds the value, the
// marker that says whether the selectors are set, and the message when they are not.
struct CVarPageDlg::SlotRule {
    // The field order matters, because the pair arrays below are copied into it by position: for
    // credit, 10 and 11 can hold the value, 12 and 13 select between them and 906 is the marker.
    uint16_t first, second, selectorA, selectorB, setMarker;
    int message;
};

namespace {

constexpr uint16_t CreditPair[] = {10, 11, 12, 13, 906};
constexpr uint16_t CounterPair[] = {401, 402, 403, 404, 910};
constexpr uint16_t AltPair[] = {58, 59, 60, 61, 907};

} // namespace

// Euro types fix the amounts at 2 decimals, other types take the program's setting. The message
// lambda keeps a pointer to the context's message table, so that table must outlive the dialog.
CVarPageDlg::CVarPageDlg(const DialogTemplate& tpl, CMemVarList& source, int type, uint8_t deviceKind,
                         std::string cfgFileName, int pageKind, bool checksumFlag,
                         const EditorContext& context, QWidget* parent)
    : CVarDialog(tpl, source, context, parent), m_conf(context.baseFolder, context.permissions),
      m_dialogId(tpl.id), m_type(type), m_deviceKind(deviceKind), m_cfgFileName(std::move(cfgFileName)),
      m_amountDecimals(static_cast<uint8_t>(IsEuroType(type) ? 2 : context.dpp)),
      m_fileDialogs(context.files, this), m_pageKind(pageKind), m_checksumFlag(checksumFlag) {
    if (context.installation) {
        m_conf.SetCipherKey(context.installation->cipherKey);
        m_conf.SetMakerKeyCode(context.installation->makerCode);
    }
    // Connected here and not in the initialiser list because m_conf is declared, and so
    // constructed, before m_fileDialogs.
    m_conf.SetDialogs(&m_fileDialogs);
    const MessageTable* table = &context.messages;
    m_conf.SetMessageText([table](int n) { return std::string(table->Get(n)); });
    OnCommand(IDC_SAVEAS, [this] { OnSaveAs(); });
}

CVarPageDlg::~CVarPageDlg() = default;

DialogTemplate CVarPageDlg::BaseTemplate(int dialogId) {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = dialogId;
    t.dlu = QSize(240, 62);
    t.caption = "Key/Card Template";
    t.captionMsg = MsgCaption;
    // The title edit has no message number (-1) since ShowTypeTitle fills it from the
    // configuration type.
    t.controls = {
        {IDC_TITLE, K::Edit, QRect(7, 7, 226, 14), "", -1, S::ReadOnly | S::Center | S::Bold},
        {IDOK, K::Button, QRect(7, 40, 70, 15), "OK", MsgOk, S::Default},
        {IDCANCEL, K::Button, QRect(85, 40, 70, 15), "Cancel", MsgCancel},
        {IDC_SAVEAS, K::Button, QRect(163, 40, 70, 15), "Save As", MsgSaveAs},
    };
    return t;
}

// Evaluated anew on each call, as both the type (SetKeyType) and the master key state can change
// while the dialog is open.
bool CVarPageDlg::SaveDisabled() const {
    return !SavesOnOk(m_type, m_context.MasterKeyLoaded());
}

bool CVarPageDlg::OnInitDialog() {
    if (!CVarDialog::OnInitDialog())
        return false;
    // Taken before the user can edit anything; OnOK compares against this copy.
    CKvConfFile::CopyVarList(m_source, m_snapshot);
    SetCaptionFromFile();
    EnableToolTips(m_context.toolTips);
    if (SaveDisabled() && GetDlgItem(IDC_SAVEAS))
        EnableItem(IDC_SAVEAS, false);
    return true;
}

void CVarPageDlg::SetCaptionFromFile() {
    if (m_cfgFileName.empty())
        return;
    // Both separators: the names come from Windows-style settings as well as from this system.
    const size_t slash = m_cfgFileName.find_last_of("\\/");
    setWindowTitle(FromPath(slash == std::string::npos ? m_cfgFileName : m_cfgFileName.substr(slash + 1)));
}

QString CVarPageDlg::JoinedTip(int first, int second) const {
    return (m_context.Text(first) + m_context.Text(second)).left(79);
}

bool CVarPageDlg::ShowTypeTitle() {
    std::string title;
    if (!m_conf.GetTypeTitle(m_type, m_deviceKind, title)) {
        m_context.boxes.MessageBox(this, m_context.Text(MsgTypeNotValid), MB_OK);
        return false;
    }
    SetDlgItemText(IDC_TITLE, FromCp1252(title).toUpper());
    return true;
}

void CVarPageDlg::ShowFileMessages() {
    for (const ModelMessage& message : m_conf.TakeMessages()) {
        // A negative number marks a message that carries its own text instead of a table entry.
        const QString text = message.number >= 0 ? m_context.Text(message.number) : FromPath(message.text);
        m_context.boxes.MessageBox(this, text, MB_OK | MB_ICONSTOP);
    }
}

void CVarPageDlg::OnOK() {
    // A nonzero result keeps the dialog open. From here on the list already holds the edited
    // values, even if the user cancels the question below.
    if (CommitAndStore() != 0)
        return;
    if (SaveDisabled()) {
        EndDialog(IDOK);
        return;
    }
    if (!m_cfgFileName.empty()) {
        // Meaningful only after CommitAndStore, which brings the edits into m_source. A
        // configuration without a file name skips both this comparison and the question.
        if (CKvConfFile::SameLayout(m_source, m_snapshot)) {
            EndDialog(IDOK);
            return;
        }
        const QString question = m_context.Format(MsgSaveChanges, ToCp1252(FromPath(m_cfgFileName)));
        const int answer = m_context.boxes.MessageBox(this, question, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL)
            return;
        // No skips only the file: the dialog still ends with IDOK and the edited values stay in
        // the caller's list.
        if (answer == IDNO) {
            EndDialog(IDOK);
            return;
        }
    }
    if (!m_conf.SaveMemCfg(m_source, m_cfgFileName, std::string())) {
        // The file could not be written, or the configuration is of no known type: the user is
        // told either way and the dialog stays open.
        if (m_conf.GetMessages().empty())
            m_context.boxes.MessageBox(this, m_context.Text(MsgTypeNotValid), MB_OK | MB_ICONSTOP);
        ShowFileMessages();
        return;
    }
    ShowFileMessages(); // a damaged file written over: where its copy was kept
    EndDialog(IDOK);
}

void CVarPageDlg::OnSaveAs() {
    if (SaveDisabled())
        return;
    if (CommitAndStore() != 0)
        return;
    std::string chosen;
    // The chosen name starts empty and the current one goes in separately, so a cancelled choice
    // leaves m_cfgFileName untouched.
    if (!m_conf.SaveMemCfg(m_source, chosen, m_cfgFileName)) {
        if (m_conf.GetMessages().empty())
            m_context.boxes.MessageBox(this, m_context.Text(MsgTypeNotValid), MB_OK | MB_ICONSTOP);
        ShowFileMessages();
        return;
    }
    ShowFileMessages();
    if (chosen.empty())
        return; // cancelled
    m_cfgFileName = chosen;
    // The saved state becomes the new reference, so pressing OK without further edits closes
    // without a question.
    CKvConfFile::CopyVarList(m_source, m_snapshot);
    SetCaptionFromFile();
}

// Alternative pairs.

CMemVar* CVarPageDlg::SelectSlot(const SlotRule& rule, bool& consistent, bool& errorFlag) {
    CMemVar* first = FindMemVarById(m_source, rule.first);
    CMemVar* second = FindMemVarById(m_source, rule.second);
    const CMemVar* a = FindMemVarById(m_source, rule.selectorA);
    const CMemVar* b = FindMemVarById(m_source, rule.selectorB);
    const CMemVar* marker = FindMemVarById(m_source, rule.setMarker);
    // Either selector being nonzero counts as a choice, but it is valid only if the marker is
    // nonzero too; a configuration without a marker variable passes. With 12 = 0, 13 = 1 and 906 =
    // 1 the credit is in variable 11; with 12 = 1 and 13 = 0 it is in 10.
    const bool selected = (a && a->GetValue(0) != 0) || (b && b->GetValue(0) != 0);
    if (selected && (!marker || marker->GetValue(0) != 0)) {
        consistent = true;
        errorFlag = false;
        return b && b->GetValue(0) == 1 ? second : first;
    }
    consistent = false;
    if (a || b || marker) {
        m_context.boxes.MessageBox(this, m_context.Text(rule.message), MB_OK | MB_ICONEXCLAMATION);
        errorFlag = true;
    }
    // The first variable is the fallback, and it may be null. When neither selector nor marker
    // exists, no message appears and errorFlag keeps its value.
    return first;
}

CMemVar* CVarPageDlg::SelectCreditVar(bool& consistent) {
    const SlotRule rule{CreditPair[0], CreditPair[1], CreditPair[2], CreditPair[3], CreditPair[4], 149};
    return SelectSlot(rule, consistent, m_creditSlotError);
}

CMemVar* CVarPageDlg::SelectCounterVar(bool& consistent) {
    const SlotRule rule{CounterPair[0], CounterPair[1], CounterPair[2], CounterPair[3], CounterPair[4], 150};
    return SelectSlot(rule, consistent, m_counterSlotError);
}

CMemVar* CVarPageDlg::SelectAltVar(bool& consistent) {
    const SlotRule rule{AltPair[0], AltPair[1], AltPair[2], AltPair[3], AltPair[4], 133};
    return SelectSlot(rule, consistent, m_altSlotError);
}

int CVarPageDlg::RepairCreditVar(const CMemVar* var) {
    // Depends on an earlier SelectCreditVar having set the flag; without it nothing is asked or
    // changed.
    if (!var || !m_creditSlotError)
        return 0;
    if (m_context.boxes.MessageBox(this, m_context.Text(151) + m_context.Text(152),
                                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    if (!CKvConfFile::SetDateModeVars(m_source, var))
        return 0;
    m_creditSlotError = false;
    return 1;
}

int CVarPageDlg::RepairCounterVar(const CMemVar* var) {
    if (!var || !m_counterSlotError)
        return 0;
    if (var->GetId() != CounterPair[0] && var->GetId() != CounterPair[1])
        return 0;
    if (m_context.boxes.MessageBox(this, m_context.Text(153) + m_context.Text(154),
                                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    const bool firstChosen = var->GetId() == CounterPair[0];
    // Writes the state SelectSlot accepts: for variable 402, 403 becomes 0, 404 becomes 1 and 910
    // becomes 1, so the next selection returns 402 as consistent.
    SetVarValueById(m_source, CounterPair[2], firstChosen ? 1 : 0, 0);
    SetVarValueById(m_source, CounterPair[3], firstChosen ? 0 : 1, 0);
    SetVarValueById(m_source, CounterPair[4], 1, 0);
    m_counterSlotError = false;
    return 1;
}

// Checksums: a checksum variable holds the 8-bit two's complement of the sum of the memory
// image it covers, so that image and checksum together sum to 0.

void CVarPageDlg::CheckMainChecksum() {
    if (!m_checksumFlag || !FindMemVarById(m_source, MainChecksumId))
        return;
    uint8_t sum = 0;
    if (!m_conf.CalcCheckSum(m_source, MainChecksumId, sum, true)) {
        ShowFileMessages();
        return;
    }
    if (sum != 0) {
        m_context.boxes.MessageBox(this, m_context.Text(MsgChecksumWrong), MB_OK | MB_ICONEXCLAMATION);
        // Remembered until a checksum is stored, which then tells the user it was recomputed.
        m_checksumError = true;
    }
}

int CVarPageDlg::CheckGroupChecksum(uint16_t checksumId, uint16_t firstId) {
    if (!m_checksumFlag || !FindMemVarById(m_source, checksumId))
        return 1;
    uint8_t sum = 0;
    // A sum that cannot be calculated counts as not checked and gives 1, without a message.
    if (!m_conf.CalcCheckSum(m_source, firstId, checksumId, sum, true))
        return 1;
    if (sum != 0) {
        m_checksumError = true;
        return 0;
    }
    return 1;
}

void CVarPageDlg::StoreMainChecksum() {
    CMemVar* checksum = FindMemVarById(m_source, MainChecksumId);
    if (!checksum)
        return;
    // The flag is shared by the main and group checksums, so storing several in a row shows the
    // notice once.
    if (m_checksumError) {
        m_context.boxes.MessageBox(this, m_context.Text(MsgChecksumRecomputed), MB_OK | MB_ICONINFORMATION);
        m_checksumError = false;
    }
    uint8_t sum = 0;
    if (!m_conf.CalcCheckSum(m_source, MainChecksumId, sum, false)) {
        ShowFileMessages();
        return;
    }
    // A sum of 52 gives 204, and 52 + 204 = 256 is 0 in 8 bits. The modulo turns the 256 of a zero
    // sum into 0.
    checksum->SetValue((256 - sum) % 256, 0);
}

void CVarPageDlg::StoreGroupChecksum(uint16_t checksumId, uint16_t firstId, uint16_t lastId) {
    CMemVar* checksum = FindMemVarById(m_source, checksumId);
    if (!checksum)
        return;
    if (m_checksumError) {
        m_context.boxes.MessageBox(this, m_context.Text(MsgChecksumRecomputed), MB_OK | MB_ICONINFORMATION);
        m_checksumError = false;
    }
    uint8_t sum = 0;
    if (!m_conf.CalcCheckSum(m_source, firstId, lastId, sum, false)) {
        ShowFileMessages();
        return;
    }
    checksum->SetValue((256 - sum) % 256, 0);
}

void CVarPageDlg::BindControls(std::span<const VarBinding> bindings) {
    CVarDialog::BindControls(bindings, m_amountDecimals);
}

} // namespace kestrix::editors
