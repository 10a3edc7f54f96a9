#pragma once
// The base of the criteria panes: the pane above a report's data pane in which the user chooses
// what the report covers. It fills its combo boxes from the window's database, checks the
// controls before a run, copies them into the data pane's criteria block and starts the run;
// the data pane keeps the block and stores it in the window profile. Every list the pane offers
// (locations, the machines of each location, and the machines and user codes of the operations,
// which read every row of table Audit) is read on a worker thread, when a pane is made and again
// after the database changed, and the boxes are filled from what was read when it is in: the
// window never waits for its database, not even for one another program holds locked, and
// choosing a location reads nothing.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvello/reports/CriteriaBlock.h"
#include "morvello/reports/panes/ReportRunner.h"
#include "platform/ui/FormView.h"
#include "platform/ui/WaitCursor.h"

class CAuditDatabase;
class QComboBox;

namespace morvello {

class CDataDlg;
class ReportWindow;

class CCriteriaDlg : public platform::ui::FormView {
    Q_OBJECT
public:
    // The controls the panes share (each pane has a subset).
    enum : int {
        IDC_TITLE = 1065,
        IDC_RUN = 1025,
        IDC_FROM = 1044,
        IDC_FROM_LABEL = 1050,
        IDC_TO = 1045,
        IDC_TO_LABEL = 1052,
        IDC_USE_LOCATION = 1076,
        IDC_LOCATION = 1026,
        IDC_LOCATION_LABEL = 1081,
        IDC_USE_MACHINE = 1090,
        IDC_MACHINE = 1051,
        IDC_USE_PRODUCT = 1089,
        IDC_PRODUCT = 1027,
        IDC_USE_OPERTYPE = 1092,
        IDC_OPERTYPE = 1028,
        IDC_USE_USERCODES = 1091,
        IDC_FIRST_CODE = 1135,
        IDC_FIRST_CODE_LABEL = 1136,
        IDC_LAST_CODE = 1077,
        IDC_LAST_CODE_LABEL = 1137,
        IDC_USERCODE = 1075,
        IDC_USERCODE_LABEL = 1074,
    };
    // Messages of the faults CheckCriteria reports.
    enum : int {
        kNoUserCode = 81,
        kNoLocation = 82,
        kNoMachine = 90,
        kNoProduct = 96,
        kNoOperationType = 322,
        kCodesReversed = 323,
        kPeriodReversed = 53,
    };

    CCriteriaDlg(const platform::ui::DialogTemplate& tpl, ReportWindow& window, QWidget* parent = nullptr);

    void SetDataPane(CDataDlg* data) { m_data = data; }
    CDataDlg* DataPane() const { return m_data; }
    ReportWindow& Window() const { return m_window; }
    // The report number (1 to 7) of the pane.
    virtual int Report() const = 0;

    // Checks the controls before a run; shows one message and returns false on a fault.
    virtual bool CheckCriteria() { return true; }
    // Clears the criteria the panes set (the period becomes now), keeping LastUserCode,
    // UseOperType, OperType, BadCreditGrow and SelIndex.
    void ResetCriteria(CriteriaBlock& block) const;
    // Puts the block into the controls; false when an entry the block names is not offered.
    virtual bool ShowCriteria(const CriteriaBlock& /*block*/) { return true; }
    // The control texts from the message table (at the start and after a language change).
    virtual void SetTexts();
    // Reads the lists again from the database on the worker and fills the combo boxes, keeping
    // the selected texts (after the database changed).
    void RefreshLists();

    // The lists of the operations a pane may offer besides the locations.
    enum AuditList : int { kNoAuditList = 0, kMachineList = 1, kUserCodeList = 2 };
    // True while the pane reads its lists on its worker (its controls but the run button are
    // disabled, with the wait cursor, meanwhile; a run pressed then waits for the lists).
    bool ReadingLists() const { return m_lists.IsRunning(); }
    // The database would not give the lists read last (why was told once).
    bool ListsFailed() const { return !m_fillFailure.empty(); }
    // Runs then on the GUI thread when the lists are in and the boxes filled (at once when they
    // are in already).
    void WhenListsRead(std::function<void()> then);
    // Reads the lists again on the worker (a read under way starts over), then runs then on the
    // GUI thread.
    void ReadListsAgain(std::function<void()> then);

    // The locations of Locazioni, from the list read last.
    void FillLocations(QComboBox* combo = nullptr);
    // The user codes of Audit, from the list read last.
    void FillUserCodes(QComboBox* combo);
    // All machines of Audit for an empty location, else the machines Locazioni lists for it, from
    // the lists read last.
    void FillMachines(QComboBox* combo = nullptr, const std::string& location = {});

    // The run command (button 1025): check, copy the controls into the data pane's block, run.
    // Pressed while the pane reads its lists, it runs once they are in. False when the criteria
    // were refused.
    bool OnRun();

protected:
    void OnInitialUpdate() override;
    // The pane's own start state (after the texts; again when the lists of the operations are in).
    virtual void OnStart() {}
    // The lists of the operations the pane offers (AuditList flags).
    virtual int AuditLists() const { return kNoAuditList; }
    // Fills the combo boxes again, keeping the selected texts.
    virtual void RefillLists() {}
    // Copies the pane's controls into the block (the block was reset before).
    virtual void CopyCriteria(CriteriaBlock& block) = 0;

    // Helpers of the panes.
    QComboBox* Combo(int id) const;
    std::string ComboText(int id) const;
    // Selects the entry with the text; false when the combo box does not offer it.
    bool SelectText(int id, const std::string& text);
    void ShowMessage(int message);
    // The period pickers: from 00:00:00 to 23:59:59 local time of the chosen days.
    void CopyPeriod(CriteriaBlock& block) const;
    void ShowPeriod(const CriteriaBlock& block);
    bool CheckPeriod();
    // Enables the controls with a check box.
    void EnableWith(int checkId, std::initializer_list<int> ids);
    // A check box that enables controls when clicked.
    void BindCheck(int checkId, std::initializer_list<int> ids);
    // Refuses a user-code range with an empty or reversed end (messages 81 and 323).
    bool CheckCodeRange();
    // Refuses an empty entry of the combo box with the message: always, or (the second form)
    // when the check box is checked.
    bool CheckChosen(int comboId, int message);
    bool CheckChosen(int checkId, int comboId, int message);

private:
    struct ListsRead;
    static void ReadLists(CAuditDatabase& db, ListsRead& read);
    void StartReadingLists();
    // Disables the controls but the run button while the lists are read (hold), and gives each
    // its state back.
    void HoldControls(bool hold);
    void ListsIn(const ListsRead& read);
    void RunWhenRead();
    void FillFromList(QComboBox* combo, const QStringList& texts);
    void ShowFillFailure(bool ok, const QString& reason);

    ReportWindow& m_window;
    CDataDlg* m_data = nullptr;
    std::string m_fillFailure; // the reason last shown for a list that could not be filled
    QStringList m_locations;   // of Locazioni
    QHash<QString, QStringList> m_locationMachines; // of Locazioni, by location
    QStringList m_machines;                         // of Audit
    QStringList m_userCodes;                        // of Audit, not 0
    std::vector<std::function<void()>> m_whenRead;
    bool m_started = false;    // the pane's start state was set with its lists of the operations in
    bool m_runWaiting = false; // a run pressed while the lists are read waits for them
    std::vector<std::pair<int, bool>> m_heldControls; // id and own state of the controls held
    std::optional<platform::ui::WaitCursor> m_waitCursor;
    ReportRunner m_lists;
};

} // namespace morvello
