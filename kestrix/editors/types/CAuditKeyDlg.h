#pragma once
// What the two dialogs of a read audit key share: the "second wording" of a key whose audit was
// already read out (variable 519 set), the title with the key's memory size, the key's clock as
// text, and the frame of a contents view whose only visible button closes it.
#include "kestrix/editors/CVarPageDlg.h"

#include <QString>
#include <optional>

namespace kestrix::editors {

class CAuditKeyDlg : public CVarPageDlg {
    Q_OBJECT
public:
    enum : int {
        IDC_OPERATOR = 1025,
        IDC_OPERATOR_LABEL = 1044,
        IDC_USERCODE = 1027,
        IDC_USERCODE_LABEL = 1134,
        IDC_GENERAL_GROUP = 1241,
    };
    static constexpr int AuditKeyType = 18;
    // Variables of an audit key.
    enum : uint16_t {
        VarWritePage = 501,
        VarReadPage = 502,
        VarWrittenBlocks = 503,
        VarReadBlocks = 504,
        VarSecond = 509,
        VarMinute = 510,
        VarHour = 511,
        VarWeekDay = 512,
        VarDay = 513,
        VarMonth = 514,
        VarYear = 515,
        VarPages = 518,
        VarAlreadyRead = 519,
    };

    CAuditKeyDlg(const platform::ui::DialogTemplate& tpl, CMemVarList& list, const EditorContext& context,
                 QWidget* parent);

    bool SecondWording() const { return m_secondWording; }
    // Element 0 of a variable of the list, or none.
    std::optional<int32_t> Value(uint16_t id) const;
    // The memory size shown in the title: 64 for 0 pages (1024 pages of 64 bytes), otherwise
    // pages * 64 / 1024 rounded to the nearest kilobyte.
    static int MemorySizeK(int32_t pages);

protected:
    // The frame: title edit, OK and Save As hidden and disabled, the close button labelled as
    // the editors' OK; sizes and positions of the three given.
    static platform::ui::DialogTemplate Frame(int dialogId, QSize dlu, QRect title, QRect close);
    // Sets the second wording from variable 519, then shows the title; false after message 104
    // when the type has no title.
    bool ShowAuditTitle();
    // "dd/mm/yy hh:mm:ss" of the key's clock, each part taken as a byte, a missing one as 0.
    QString ClockText() const;

private:
    bool m_secondWording = false;
};

} // namespace kestrix::editors
