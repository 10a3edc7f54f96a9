/*
 * Holds the dialog that hands a checked machine code and a description to its caller through two
 * getters, filled only by OK.
 */
#pragma once
// Chooses a machine (from the machines of the audit rows, or typed) and its description for a
// location.
#include <string>

#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBoxes.h"

// Declared before the namespace opens, because the class is a global one; inside morvello this
// line would declare another class.
class CAuditDatabase;

namespace morvello {

class CMachineSelectDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 139,
        IDC_MACHINE_LABEL = 1049,
        IDC_MACHINE = 1051,
        IDC_DESCRIPTION_LABEL = 1050,
        IDC_DESCRIPTION = 1052,
    };
    enum : int { kNoMachine = 73, kNotDigits = 164 };

    CMachineSelectDlg(CAuditDatabase& db, const std::string& location, bool toolTips,
                      platform::ui::TextLookup texts, platform::ui::MessageBoxes& boxes,
                      QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    // Cp1252 text, empty until OK has accepted a code.
    const std::string& Machine() const { return m_machine; }
    const std::string& Description() const { return m_description; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void Refuse(int message);

    // Kept as a reference: the database must outlive the dialog.
    CAuditDatabase& m_db;
    std::string m_location;
    bool m_toolTips;
    platform::ui::MessageBoxes& m_boxes;
    std::string m_machine;
    std::string m_description;
};

} // namespace morvello
