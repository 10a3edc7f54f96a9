#pragma once
// The criteria of the key credit check: an optional location and which anomalies to list; the
// report has no period.
#include "morvello/reports/panes/CCriteriaDlg.h"

namespace morvello {

class CCriteriaCheckKeyCreditDlg : public CCriteriaDlg {
    Q_OBJECT
public:
    enum : int { IDD = 151, IDC_SEARCH = 1121, IDC_ALL = 1119, IDC_GROWTH = 1120 };
    explicit CCriteriaCheckKeyCreditDlg(ReportWindow& window, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    int Report() const override { return 4; }

    bool CheckCriteria() override;
    bool ShowCriteria(const CriteriaBlock& block) override;

protected:
    void OnStart() override;
    void CopyCriteria(CriteriaBlock& block) override;
};

} // namespace morvello
