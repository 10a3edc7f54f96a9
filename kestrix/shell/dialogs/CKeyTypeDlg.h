#pragma once
// Chooses the key or card type of a new configuration from the list of types, leaving out the
// types the caller does not allow (25, 26; type 27 is never offered).
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

namespace kestrix::shell {

class CKeyTypeDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 135, IDC_TYPES = 1035, IDC_TITLE = 1281 };
    CKeyTypeDlg(const ShellContext& context, bool allow25, bool allow26, bool allow27,
                QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    // The chosen type after OK (0 before).
    int GetType() const { return m_type; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    const ShellContext& m_context;
    int m_type = 0;
    bool m_allow25, m_allow26, m_allow27;
};

} // namespace kestrix::shell
