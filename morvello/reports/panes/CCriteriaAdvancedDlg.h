#pragma once
// The criteria of the advanced search: optional location, machine, product, operation type and
// range of user codes, and the period.
#include "morvello/reports/panes/CCriteriaDlg.h"

namespace morvello {

class CCriteriaAdvancedDlg : public CCriteriaDlg {
    Q_OBJECT
public:
    enum : int { IDD = 163, IDC_PERIOD_GROUP = 1086 };
    explicit CCriteriaAdvancedDlg(ReportWindow& window, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    int Report() const override { return 7; }

    bool CheckCriteria() override;
    bool ShowCriteria(const CriteriaBlock& block) override;
    void SetTexts() override;

protected:
    void OnStart() override;
    int AuditLists() const override { return kMachineList | kUserCodeList; }
    void RefillLists() override;
    void CopyCriteria(CriteriaBlock& block) override;
};

} // namespace morvello
