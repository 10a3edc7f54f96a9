#pragma once
// The lower right pane of a window, which shows the read selected in the reads pane. It holds
// its own copy of the read.
#include <memory>

#include "auditshared/CAuditRead.h"
#include "tarsino/CAuditPage.h"

namespace tarsino {

class CTarsinoDoc;

class CDetailsPage : public CAuditPage {
    Q_OBJECT
public:
    enum : int { IDD = 133 };
    CDetailsPage(CTarsinoApp& app, CTarsinoDoc& doc, QWidget* parent = nullptr);

    void ShowRead(const CAuditRead& read);
    void ClearRead();
    // The read shown, or null.
    const CAuditRead* Read() const { return m_hasRead ? &m_read : nullptr; }
    void RefreshTexts();
    void SelectTab(int tab) { m_tab = tab; }
    int SelectedTab() const { return m_tab; }

private:
    static platform::ui::DialogTemplate Template();

    CTarsinoDoc& m_doc;
    CAuditRead m_read;
    bool m_hasRead = false;
    int m_tab = 0;
};

} // namespace tarsino
