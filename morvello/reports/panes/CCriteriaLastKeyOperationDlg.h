#pragma once
// The criteria of the last operations of a key: the user code (always on), an optional
// location and the period.
#include "morvello/reports/panes/CCriteriaDlg.h"

namespace morvello {

class CCriteriaLastKeyOperationDlg : public CCriteriaDlg {
    Q_OBJECT
public:
    enum : int { IDD = 145 };
    explicit CCriteriaLastKeyOperationDlg(ReportWindow& window, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    int Report() const override { return 2; }

    bool CheckCriteria() override;
    bool ShowCriteria(const CriteriaBlock& block) override;

protected:
    void OnStart() override;
    int AuditLists() const override { return kUserCodeList; }
    void RefillLists() override;
    void CopyCriteria(CriteriaBlock& block) override;
};

} // namespace morvello
