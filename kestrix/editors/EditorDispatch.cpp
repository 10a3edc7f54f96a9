/*
 * Turns a key or card type number and a page number into a dialog working on the caller's variable
 * list, and runs that dialog. Constant entries pair a dialog id with a factory, and a table
 * indexed by type names one entry per page. FindEditor is a plain lookup without side effects;
 * EditKeyTemplate calls it first, packs the arguments, builds and runs the editor, and may then
 * copy the editor's file name back to the caller. The tables are constant, so nothing is
 * remembered here from one call to the next.
 */
#include "kestrix/editors/EditorDispatch.h"

#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/types/CAccessCodesTplDlg.h"
#include "kestrix/editors/types/CAccessKeyPinTplDlg.h"
#include "kestrix/editors/types/CAccessKeySecTplDlg.h"
#include "kestrix/editors/types/CAccessKeyTplDlg.h"
#include "kestrix/editors/types/CCreditCounterSecTplDlg.h"
#include "kestrix/editors/types/CCreditCounterTplDlg.h"
#include "kestrix/editors/types/CCreditTplDlg.h"
#include "kestrix/editors/types/CEuroConversionTplDlg.h"
#include "kestrix/editors/types/CFreeVendTplDlg.h"
#include "kestrix/editors/types/CKrSetupTplDlg.h"
#include "kestrix/editors/types/CMaxCashSecTplDlg.h"
#include "kestrix/editors/types/CMaxCashTplDlg.h"
#include "kestrix/editors/types/CPriceListTplDlg.h"
#include "kestrix/editors/types/CSurveySecTplDlg.h"
#include "kestrix/editors/types/CSurveyTplDlg.h"
#include "kestrix/editors/types/CSystemPasswordTplDlg.h"
#include "kestrix/editors/types/CUserKeySecTplDlg.h"
#include "kestrix/model/KeyCardType.h"

namespace kestrix::editors {

namespace {

// The editors, by dialog id.
const EditorEntry UserKeySecTpl{134, "CUserKeySecTplDlg", CUserKeySecTplDlg::Make, 1, true};
const EditorEntry EuroConversionTpl{138, "CEuroConversionTplDlg", CEuroConversionTplDlg::Make, 1, false};
const EditorEntry CreditTpl{164, "CCreditTplDlg", CCreditTplDlg::Make, 1, false};
const EditorEntry FreeVendTpl{166, "CFreeVendTplDlg", CFreeVendTplDlg::Make, 1, false};
const EditorEntry CreditCounterSecTpl{168, "CCreditCounterSecTplDlg", CCreditCounterSecTplDlg::Make, 1,
                                      false};
const EditorEntry KrSetupTpl{169, "CKrSetupTplDlg", CKrSetupTplDlg::Make, 1, false};
const EditorEntry CreditCounterTpl{171, "CCreditCounterTplDlg", CCreditCounterTplDlg::Make, 1, false};
const EditorEntry SystemPasswordTpl{178, "CSystemPasswordTplDlg", CSystemPasswordTplDlg::Make, 1, false};
// The contents page kind is 0 here and 1 in the other entries, so this editor gets a different
// page kind from the others when it is opened for contents.
const EditorEntry PriceListTpl{179, "CPriceListTplDlg", CPriceListTplDlg::Make, 0, false};
const EditorEntry SurveySecTpl{181, "CSurveySecTplDlg", CSurveySecTplDlg::Make, 1, false};
const EditorEntry SurveyTpl{182, "CSurveyTplDlg", CSurveyTplDlg::Make, 1, false};
const EditorEntry AccessKeySecTpl{183, "CAccessKeySecTplDlg", CAccessKeySecTplDlg::Make, 1, false};
const EditorEntry AccessKeyTpl{184, "CAccessKeyTplDlg", CAccessKeyTplDlg::Make, 1, false};
const EditorEntry AccessKeyPinTpl{185, "CAccessKeyPinTplDlg", CAccessKeyPinTplDlg::Make, 1, false};
const EditorEntry AccessCodesTpl{188, "CAccessCodesTplDlg", CAccessCodesTplDlg::Make, 1, false};
const EditorEntry MaxCashSecTpl{189, "CMaxCashSecTplDlg", CMaxCashSecTplDlg::Make, 1, false};
const EditorEntry MaxCashTpl{191, "CMaxCashTplDlg", CMaxCashTplDlg::Make, 1, false};

// Rows point to entries instead of holding them, so types that share an editor share one entry. A
// null pointer means the page has no editor, and callers of FindEditor must test for it.
struct TypeRow {
    const EditorEntry* templatePage;
    const EditorEntry* contentsPage;
};

// Types 1 to 27 in order.
const TypeRow Table[LastKeyCardType] = {
    {&UserKeySecTpl, &CreditTpl},              // 1
    {&UserKeySecTpl, &FreeVendTpl},            // 2
    {&UserKeySecTpl, &CreditTpl},              // 3
    {&UserKeySecTpl, &FreeVendTpl},            // 4
    {&PriceListTpl, &PriceListTpl},            // 5
    {&EuroConversionTpl, &EuroConversionTpl},  // 6
    {&CreditCounterSecTpl, &KrSetupTpl},       // 7
    {&KrSetupTpl, &KrSetupTpl},                // 8
    {&CreditCounterSecTpl, &CreditCounterTpl}, // 9
    {&UserKeySecTpl, &CreditTpl},              // 10
    {&UserKeySecTpl, &FreeVendTpl},            // 11
    {&UserKeySecTpl, &CreditTpl},              // 12
    {&UserKeySecTpl, &FreeVendTpl},            // 13
    {&CreditCounterSecTpl, &CreditCounterTpl}, // 14
    {&CreditCounterSecTpl, &CreditCounterTpl}, // 15
    {&CreditCounterSecTpl, &CreditCounterTpl}, // 16
    {&CreditCounterSecTpl, &CreditCounterTpl}, // 17
    {&SystemPasswordTpl, nullptr},             // 18: read audit keys open the audit key dialog
    {&CreditCounterSecTpl, &CreditCounterTpl}, // 19
    {&SurveySecTpl, &SurveyTpl},               // 20
    {&CreditCounterSecTpl, &CreditCounterTpl}, // 21
    {&CreditCounterSecTpl, &CreditCounterTpl}, // 22
    {&CreditCounterSecTpl, &CreditCounterTpl}, // 23
    {&MaxCashSecTpl, &MaxCashTpl},             // 24
    {&AccessKeySecTpl, &AccessKeyTpl},         // 25
    {&AccessKeyPinTpl, &AccessKeyTpl},         // 26
    {&AccessCodesTpl, nullptr},                // 27: the maker's key has no contents editor
};

} // namespace

// The range test comes first because the type is used as an array index. Type 7 on page 0 reads
// Table[6] and yields KrSetupTpl; on page 1 the same row yields CreditCounterSecTpl. Type 0 or 28
// gives null.
const EditorEntry* FindEditor(int type, int page) {
    if (type < FirstKeyCardType || type > LastKeyCardType)
        return nullptr;
    const TypeRow& row = Table[type - FirstKeyCardType];
    return page == TemplatePageArg ? row.templatePage : row.contentsPage;
}

// The editor lives only for the duration of this call, which is why the arguments can carry plain
// pointers to the list, the context and the parent. The caller keeps ownership of all three.
int EditKeyTemplate(const EditorContext& context, int type, int deviceKind, CMemVarList& list,
                    std::string& fileName, int page, int checksumOff, QWidget* parent) {
    const EditorEntry* entry = FindEditor(type, page);
    // The caller sees the same result as for a cancelled dialog, and fileName and the list are
    // left untouched. Type 18 with page 0 ends here.
    if (!entry)
        return platform::ui::IDCANCEL;
    const bool templatePage = page == TemplatePageArg;
    EditorArgs args;
    args.dialogId = entry->dialogId;
    args.list = &list;
    args.type = type;
    // The cast keeps the low eight bits, so kinds must lie in 0 to 255 to arrive unchanged.
    args.deviceKind = static_cast<uint8_t>(deviceKind);
    args.cfgFileName = fileName;
    // The page kind of the entry counts for the contents page alone; on the template page every
    // editor gets TemplatePage.
    args.pageKind = templatePage ? CVarPageDlg::TemplatePage : entry->contentsPageKind;
    // The sense is turned round: checksumOff 0 gives true, any other value gives false.
    args.checksumFlag = checksumOff == 0;
    args.context = &context;
    args.parent = parent;
    std::unique_ptr<CVarPageDlg> editor = entry->make(args);
    // A runModal function in the context takes the place of the editor's own modal loop, and its
    // return value is then the result.
    const int result = context.runModal ? context.runModal(*editor) : editor->DoModal();
    // The name must be fetched before the editor goes out of scope. It is copied whatever the
    // result was, so a caller that needs to tell OK from cancel must look at the return value. On
    // the contents page fileName stays as it was passed in.
    if (templatePage && entry->handsBackFileName)
        fileName = editor->GetCfgFileName();
    return result;
}

} // namespace kestrix::editors
