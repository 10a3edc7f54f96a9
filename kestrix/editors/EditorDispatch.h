#pragma once
// The one dispatch that opens the editor of a key/card type: the main window and the Mifare card
// dialog call EditKeyTemplate for templates they create or open and for keys or cards they have
// just read. The table holds, per type 1 to 27, the editor of the template page and the one of
// the contents page.
#include "kestrix/editors/EditorContext.h"
#include "kestrix/model/CVarList.h"

#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace kestrix::editors {

class CVarPageDlg;

// The arguments every editor is built with.
struct EditorArgs {
    int dialogId = 0;
    CMemVarList* list = nullptr;
    int type = 0;
    uint8_t deviceKind = 0;
    std::string cfgFileName;
    int pageKind = 0;
    bool checksumFlag = true;
    const EditorContext* context = nullptr;
    QWidget* parent = nullptr;
};

using EditorFactory = std::unique_ptr<CVarPageDlg> (*)(const EditorArgs& args);

struct EditorEntry {
    int dialogId;
    const char* className;
    // Builds the editor.
    EditorFactory make;
    // The contents page kind the editor gets (0 for the price list, which edits on both pages).
    int contentsPageKind;
    // Whether the caller's file name takes the editor's after the run (user-key templates).
    bool handsBackFileName;
};

// page: 1 the template page, any other value the contents page.
constexpr int TemplatePageArg = 1;
constexpr int ContentsPageArg = 0;

// The editor of a type on a page, or null when the page has none (types 18 and 27 on the
// contents page, types outside 1..27).
const EditorEntry* FindEditor(int type, int page);

// Builds the editor of the type and page on the list, runs it modally and returns its result
// (IDOK 1, IDCANCEL 2); 2 at once, showing nothing, when the page has no editor for the type.
// fileName: the configuration's file (empty for a new template or a key just read); the
// user-key template editor hands back the name it saved under. checksumOff 0 turns the editor's
// checksum checks on.
int EditKeyTemplate(const EditorContext& context, int type, int deviceKind, CMemVarList& list,
                    std::string& fileName, int page, int checksumOff, QWidget* parent);

} // namespace kestrix::editors
