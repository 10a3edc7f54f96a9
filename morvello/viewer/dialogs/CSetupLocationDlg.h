#pragma once
// The location codes dialog: the locations of the main database with the machines placed at
// each and their periods. Nothing is written before OK, and OK refuses bad dates and a machine
// placed twice at the same time.
#include <string>

#include "morvello/database/CLocationList.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBoxes.h"

class CAuditDatabase;
class QComboBox;

namespace platform::ui {
class GridCtrl;
}

namespace morvello {

class CSetupLocationDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 137,
        IDC_LOCATIONS = 1048,
        IDC_NEW_LOCATION = 1046,
        IDC_REMOVE_LOCATION = 1019,
        IDC_ADD_MACHINE = 1047,
        IDC_REMOVE_MACHINE = 1050,
        IDC_GRID = 1045,
    };
    enum Column : int { kMachine = 0, kDescription = 1, kStart = 2, kEnd = 3 };
    // Message: a location name cannot hold control characters.
    static constexpr int kBadName = 289;

    CSetupLocationDlg(CAuditDatabase& db, bool toolTips, platform::ui::TextLookup texts,
                      platform::ui::MessageBoxes& boxes, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    platform::ui::GridCtrl* Grid() const;
    QComboBox* Locations() const;
    const std::string& CurrentLocation() const { return m_current; }
    const CLocationList& List() const { return m_list; }

    void OnNewLocation();
    void OnAddMachine();
    void OnRemoveLocation();
    void OnRemoveMachine();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnLocationChange();
    bool StoreGrid();
    void ShowLocation();
    bool CheckDates();
    void UpdateButtons();
    // Selects the combo entry without running the change handler.
    void SelectLocation(int index);

    CAuditDatabase& m_db;
    bool m_toolTips;
    platform::ui::MessageBoxes& m_boxes;
    CLocationList m_list;
    std::string m_current;
};

} // namespace morvello
