#pragma once
// The criteria of the cash sales: an optional location and machine, and the period.
#include "morvello/reports/panes/CCriteriaDlg.h"

namespace morvello {

class CCriteriaCashVendDlg : public CCriteriaDlg {
    Q_OBJECT
public:
    enum : int { IDD = 161 };
    explicit CCriteriaCashVendDlg(ReportWindow& window, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    int Report() const override { return 6; }

    bool CheckCriteria() override;
    bool ShowCriteria(const CriteriaBlock& block) override;

protected:
    void OnStart() override;
    int AuditLists() const override { return kMachineList; }
    void RefillLists() override;
    void CopyCriteria(CriteriaBlock& block) override;
};

} // namespace morvello
