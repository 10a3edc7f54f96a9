#pragma once
// The criteria of the product consumption: the location (always on), an optional machine and
// product, the period and whether sales are counted by hour or by weekday.
#include "morvello/reports/panes/CCriteriaDlg.h"

namespace morvello {

class CCriteriaConsProductDlg : public CCriteriaDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 153,
        IDC_FILTERS = 1095,
        IDC_PERIOD_GROUP = 1086,
        IDC_HOURLY = 1087,
        IDC_WEEKLY = 1088
    };
    explicit CCriteriaConsProductDlg(ReportWindow& window, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    int Report() const override { return 5; }

    bool CheckCriteria() override;
    bool ShowCriteria(const CriteriaBlock& block) override;

protected:
    void OnStart() override;
    int AuditLists() const override { return kMachineList; }
    void CopyCriteria(CriteriaBlock& block) override;
};

} // namespace morvello
