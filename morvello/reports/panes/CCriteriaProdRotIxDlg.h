#pragma once
// The criteria of the product rotation index: the location (always on), an optional machine,
// the period and a button to the expected product life.
#include "morvello/reports/panes/CCriteriaDlg.h"

namespace morvello {

class CCriteriaProdRotIxDlg : public CCriteriaDlg {
    Q_OBJECT
public:
    enum : int { IDD = 149, IDC_LIFE = 1085 };
    explicit CCriteriaProdRotIxDlg(ReportWindow& window, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    int Report() const override { return 3; }

    bool CheckCriteria() override;
    bool ShowCriteria(const CriteriaBlock& block) override;

protected:
    void OnStart() override;
    int AuditLists() const override { return kMachineList; }
    void CopyCriteria(CriteriaBlock& block) override;
};

} // namespace morvello
