#pragma once
// The state of an audit key's memory after its variables were read: codes, page pointers and
// counters, pages and memory still free, and the key's clock. A contents view: nothing is stored.
#include "kestrix/editors/types/CAuditKeyDlg.h"

namespace kestrix::editors {

class CAuditInfoTplDlg : public CAuditKeyDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 192,
        IDC_WRITE_PAGE = 1026,
        IDC_READ_PAGE = 1028,
        IDC_WRITTEN_BLOCKS = 1029,
        IDC_READ_BLOCKS = 1030,
        IDC_PAGES = 1031,
        IDC_TIME = 1032,
        IDC_FREE_PAGES = 1033,
        IDC_PAGES_TO_READ = 1034,
        IDC_FREE_MEMORY = 1035,
        IDC_WRITE_PAGE_LABEL = 1045,
        IDC_WRITTEN_BLOCKS_LABEL = 1046,
        IDC_TIME_GROUP = 1047,
        IDC_FREE_PAGES_LABEL = 1048,
        IDC_MEMORY_GROUP = 1049,
        IDC_READ_PAGE_LABEL = 1135,
        IDC_READ_BLOCKS_LABEL = 1137,
        IDC_PAGES_LABEL = 1138,
        IDC_PAGES_TO_READ_LABEL = 1139,
        IDC_FREE_MEMORY_LABEL = 1140,
        IDC_COUNTERS_GROUP = 1242,
    };

    CAuditInfoTplDlg(CMemVarList& list, const EditorContext& context, QWidget* parent = nullptr);

    static platform::ui::DialogTemplate Template();

protected:
    bool OnInitDialog() override;

private:
    void ShowPageFigures();
    QString ToolTipText(int id) const;
};

} // namespace kestrix::editors
