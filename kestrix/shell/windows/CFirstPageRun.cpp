// The commands of the main window that write keys and cards: the programming run and the three
// master-key commands. A master key (an access key of type 25 or 26) belongs to the
// application: while it is loaded it supplies the PINs of every reading and the access data of
// every key or card programmed.
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/EditorFileDialogs.h"
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/operations/TransferOp.h"
#include "kestrix/shell/CKestrixApp.h"
#include "kestrix/shell/ModelMessages.h"
#include "kestrix/shell/dialogs/CKeyTypeDlg.h"
#include "kestrix/shell/dialogs/CUpdateMasterPinDlg.h"
#include "kestrix/shell/windows/CFirstPage.h"

namespace kestrix::shell {

using namespace platform::ui;
using namespace operations;

namespace {

constexpr int kNotMasterKeyMsg = 222;
constexpr int kUpdatePinQuestionMsg = 714;
// A template whose moved-on user code could not be saved: the code it holds, the next run's, and
// what to do when the program is closed first.
constexpr int kUserCodeUnsavedMsg = 892, kUserCodeByHandMsg = 893;
constexpr uint16_t kUserCodeVar = 18;
constexpr uint16_t kMasterFlagVar = 815;

bool IsAccessKeyType(int type) {
    return type == 25 || type == 26;
}

// Element 0 of the master's variable into the configuration's, when both have theirs.
void CopyFromMaster(const CVarList& master, uint16_t from, CMemVarList& configuration, uint16_t to) {
    const CVar* source = FindVarById(master, from);
    CMemVar* target = FindMemVarById(configuration, to);
    if (source && target)
        target->SetValue(source->GetValue(0), 0);
}

// Element 0 of one variable of the list into another of the same list, when both exist.
void CopyWithin(CMemVarList& list, uint16_t from, uint16_t to) {
    const CMemVar* source = FindMemVarById(list, from);
    CMemVar* target = FindMemVarById(list, to);
    if (source && target)
        target->SetValue(source->GetValue(0), 0);
}

// The PINs an ordinary key takes from the master key: the current PINs as its PINs, the old
// ones as its access keys.
void CopyMasterPins(const CVarList& master, CMemVarList& configuration) {
    CopyFromMaster(master, 808, configuration, 2);
    CopyFromMaster(master, 809, configuration, 3);
    CopyFromMaster(master, 806, configuration, 900);
    CopyFromMaster(master, 807, configuration, 901);
}

uint16_t MasterWord(const CVarList& master, uint16_t id) {
    const CVar* var = FindVarById(master, id);
    return var ? static_cast<uint16_t>(var->GetValue(0)) : 0;
}

} // namespace

void CFirstPage::ApplyMaster(int type, CMemVarList& configuration, const CVarList& master) {
    CopyFromMaster(master, 16, configuration, 16);
    if (type != 26) {
        CopyMasterPins(master, configuration);
        return;
    }
    for (uint16_t id : {801, 803, 804, 806, 807, 808, 809, 811, 812, 813, 814})
        CopyFromMaster(master, id, configuration, id);
    SetVarValueById(configuration, kMasterFlagVar, 0, 0);
    for (uint16_t id = 816; id <= 825; ++id)
        CopyFromMaster(master, id, configuration, id);
    CopyFromMaster(master, 808, configuration, 900);
    CopyFromMaster(master, 809, configuration, 901);
}

void CFirstPage::FormatKeys(int operation) {
    // A count that does not fit is refused before anything is opened.
    const std::optional<int32_t> count = ReadCount();
    if (!count)
        return;
    const KestrixSettings& s = m_app.Settings();
    editors::EditorFileDialogs dialogs(m_app.Files(), this);
    CKvConfFile conf = MakeConfFile(&dialogs);
    const CVarList* master = m_app.MasterKey();
    std::string fileName;
    int newTemplate = 0;
    int type = 0;
    CMemVarList configuration;
    if (IsDlgButtonChecked(IDC_USE_TEMPLATE) == 1) {
        fileName = ToPath(GetDlgItemText(IDC_TEMPLATE_PATH));
        const bool opened = conf.OpenMemCfg(configuration, m_idList.get(), type, s.idFile, fileName) != 0;
        ShowModelMessages(m_app.Context(), conf, this);
        if (!opened || !AcceptConfigDamage(m_app.Context(), conf, this))
            return;
        // A run from this template whose user code could not be saved: this run goes on from
        // there, unless the file's user code has been changed since.
        auto& unsaved = m_app.UnsavedUserCodes();
        if (const auto found = unsaved.find(fileName); found != unsaved.end()) {
            CMemVar* code = FindMemVarById(configuration, kUserCodeVar);
            if (code && code->GetValue(0) == found->second.held)
                code->SetValue(found->second.next, 0);
            else
                unsaved.erase(found);
        }
        if (master)
            ApplyMaster(type, configuration, *master);
    } else {
        CKeyTypeDlg typeDlg(m_app.Context(), true, master != nullptr, true, nullptr);
        if (typeDlg.DoModal() != IDOK)
            return;
        type = typeDlg.GetType();
        const bool made = conf.GetTypeCfg(configuration, m_idList.get(), type, s.idFile, false) != 0;
        ShowModelMessages(m_app.Context(), conf, this);
        if (!made)
            return;
        if (!master || type == 25)
            ApplySecurityValues(configuration);
        else
            ApplyMaster(type, configuration, *master);
        newTemplate = 1;
    }
    // The operator always sees what is about to be written, and may still decline.
    if (EditKeyTemplate(type, 0, configuration, fileName, TemplateEditors, newTemplate) != IDOK)
        return;
    // The editor's OK saves a new configuration through a save dialog; an operator who cancels
    // that dialog has not accepted the configuration either, and nothing is written.
    if (fileName.empty() && editors::CVarPageDlg::SavesOnOk(type, master != nullptr))
        return;

    const std::string& port = s.robot ? s.robotDriverName : s.driverName;
    // Each key or card goes on past its user code in the template file before it is written, so
    // that a run cut short, even killed, leaves no code of a key or card in the file.
    std::function<std::string(int32_t, int32_t)> saveNext;
    if (!fileName.empty())
        saveNext = [this, &fileName](int32_t taken, int32_t next) {
            return SaveNextUserCode(fileName, taken, next);
        };
    const TransferResult run =
        RunTransfer(operation, &configuration, *count, port, nullptr, PinChange::None, saveNext);
    SetDlgItemInt(IDC_COUNT, run.count);

    // The template file goes on at the user code the next key will take (back at the code of a
    // key or card that was not written after all). It is read again, so that nothing but the user
    // code changes in it; a file that no longer reads is left alone.
    const CMemVar* code = FindMemVarById(configuration, kUserCodeVar);
    if (fileName.empty())
        return;
    const int32_t next = code ? code->GetValue(0) : 0;
    const TemplateCodeSave save = code ? SaveTemplateUserCode(conf, fileName, next) : TemplateCodeSave{};
    ShowModelMessages(m_app.Context(), conf, this);
    // The run is over: no key or card is taking a code from the file any more.
    s.SaveTakenUserCode(std::nullopt);
    if (!code)
        return;
    // The file holds a user code after the one the next run must take: that run goes on from
    // the code, and the operator is told, so that the code is not left unused.
    auto& unsaved = m_app.UnsavedUserCodes();
    if (save.saved || !save.held) {
        unsaved.erase(fileName);
        return;
    }
    const int32_t held = *save.held;
    unsaved[fileName] = {held, next};
    m_app.Boxes().MessageBox(this,
                             m_app.Context().FormatMsg(kUserCodeUnsavedMsg, held, next) + "\n" +
                                 m_app.Context().FormatMsg(kUserCodeByHandMsg, next),
                             MB_OK | MB_ICONWARNING);
}

CFirstPage::TemplateCodeSave CFirstPage::SaveTemplateUserCode(CKvConfFile& conf, const std::string& fileName,
                                                              int32_t code) {
    TemplateCodeSave save;
    CMemVarList stored;
    int type = 0;
    std::string path = fileName;
    save.read = conf.OpenMemCfg(stored, nullptr, type, m_app.Settings().idFile, path) != 0;
    CMemVar* storedCode = save.read ? FindMemVarById(stored, kUserCodeVar) : nullptr;
    if (!storedCode)
        return save;
    save.held = storedCode->GetValue(0);
    if (*save.held == code) {
        save.saved = true;
        return save;
    }
    storedCode->SetValue(code, 0);
    save.saved = conf.SaveMemCfg(stored, path, std::string()) != 0;
    return save;
}

std::string CFirstPage::SaveNextUserCode(const std::string& fileName, int32_t taken, int32_t next) {
    // Noted before the file moves on: a start after the program stopped from here on can tell a
    // code that no key or card was logged with.
    m_app.Settings().SaveTakenUserCode(KestrixSettings::TakenUserCode{taken, fileName});
    CKvConfFile conf = MakeConfFile(nullptr);
    const TemplateCodeSave save = SaveTemplateUserCode(conf, fileName, next);
    // A file that reads without a user code gives none to any key: nothing to keep from it.
    if (save.saved || (save.read && !save.held)) {
        ShowModelMessages(m_app.Context(), conf, this);
        m_app.UnsavedUserCodes().erase(fileName);
        return std::string();
    }
    // Why the file does not hold the code, for the worker to tell with the key or card left
    // unwritten.
    std::string failure;
    for (const ModelMessage& m : conf.TakeMessages())
        failure += (failure.empty() ? "" : "\n") +
                   (m.number >= 0 ? std::string(m_app.Context().messages.Get(m.number)) : m.text);
    return failure.empty() ? fileName : failure;
}

void CFirstPage::UpdateMasterControls() {
    const CVarList* master = m_app.MasterKey();
    const bool loaded = master && master->GetSize() > 0;
    SetDlgItemMsg(IDC_LOAD_MASTER, loaded ? 224 : 223);
    ShowItem(IDC_MASTER_LABEL, loaded);
    EnableItem(IDC_UPDATE_PIN, loaded);
}

void CFirstPage::UnloadMaster() {
    m_app.SetMasterKey(nullptr);
}

void CFirstPage::OnLoadMaster() {
    if (m_app.MasterKey()) {
        UnloadMaster();
        UpdateMasterControls();
        return;
    }
    CMemVarList key;
    const KeyData none;
    const TransferResult read = RunTransfer(CodeReadMasterKey, &key, 1, m_app.Settings().driverName, &none);
    if (read.success && !IsAccessKeyType(read.keyType))
        ShowMessage(kNotMasterKeyMsg);
    if (read.success && IsAccessKeyType(read.keyType)) {
        auto master = std::make_unique<CVarList>();
        for (const auto& var : key)
            master->Add(std::make_unique<CVar>(*var));
        m_app.SetMasterKey(std::move(master));
    }
    UpdateMasterControls();
}

void CFirstPage::OnUpdatePin() {
    const CVarList* master = m_app.MasterKey();
    if (!master)
        return;
    if (m_app.Boxes().MessageBox(this, Msg(kUpdatePinQuestionMsg), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    KeyData oldPins;
    oldPins.pin1 = MasterWord(*master, 806);
    oldPins.pin2 = MasterWord(*master, 807);
    // Another medium presented by mistake (an audit key) is refused: neither read nor written.
    oldPins.userKeyOnly = true;
    CMemVarList key;
    const std::string& port = m_app.Settings().driverName;
    // Read as a key is read (operation 1): reading a master key (operation 8) reads nothing of a
    // key that is not an access key, and the write that follows would then have no variables to
    // write, so that no user key could ever be moved to the new PINs.
    // Read for the PIN change: the reading writes nothing, the change's own writes go out once it
    // is noted.
    const TransferResult read =
        RunTransfer(CodeReadKey, &key, 1, port, &oldPins, operations::PinChange::UserKey);
    if (!read.success)
        return;
    if (read.keyType == 26) {
        for (uint16_t id : {806, 807, 808, 809})
            CopyFromMaster(*master, id, key, id);
    } else {
        CopyMasterPins(*master, key);
    }
    // One command: a change in doubt its reading asked about is not asked again by its write.
    RunTransfer(CodeProgram, &key, 1, port, nullptr, operations::PinChange::UserKey, {}, read.askedChanges);
}

void CFirstPage::OnChangeMasterPin() {
    CUpdateMasterPinDlg pins(m_app.Context(), this);
    if (pins.DoModal() != IDOK)
        return;
    CMemVarList key;
    const KeyData none;
    const std::string& port = m_app.Settings().driverName;
    const TransferResult read =
        RunTransfer(CodeReadMasterKey, &key, 1, port, &none, operations::PinChange::MasterKey);
    if (!read.success)
        return;
    const CMemVar* flag = FindMemVarById(key, kMasterFlagVar);
    if (read.keyType != 26 || !flag || flag->GetValue(0) == 0) {
        ShowMessage(kNotMasterKeyMsg);
        return;
    }
    // The current PINs become the old ones, which keys programmed before still carry.
    CopyWithin(key, 808, 806);
    CopyWithin(key, 809, 807);
    SetVarValueById(key, 808, pins.NewPin1(), 0);
    SetVarValueById(key, 809, pins.NewPin2(), 0);
    // Done, the master holds its new PINs; told not known, its PINs may be new or old. Either way
    // the master loaded no longer stands for it: it is unloaded, to be loaded again once read.
    const TransferResult written = RunTransfer(CodeProgram, &key, 1, port, nullptr,
                                               operations::PinChange::MasterKey, {}, read.askedChanges);
    if (written.success || written.outcomeUnknown) {
        UnloadMaster();
        UpdateMasterControls();
    }
}

} // namespace kestrix::shell
