#pragma once
// The criteria of the residual key credit: the location (always on), an optional range of
// user codes and the period.
#include "morvello/reports/panes/CCriteriaDlg.h"

namespace morvello {

class CCriteriaResidueKeyDlg : public CCriteriaDlg {
    Q_OBJECT
public:
    enum : int { IDD = 148 };
    explicit CCriteriaResidueKeyDlg(ReportWindow& window, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    int Report() const override { return 1; }

    bool CheckCriteria() override;
    bool ShowCriteria(const CriteriaBlock& block) override;

protected:
    void OnStart() override;
    int AuditLists() const override { return kUserCodeList; }
    void RefillLists() override;
    void CopyCriteria(CriteriaBlock& block) override;
};

} // namespace morvello
