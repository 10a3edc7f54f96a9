#include "tarsino/CDetailsPage.h"

#include "tarsino/CTarsinoDoc.h"

namespace tarsino {

using namespace platform::ui;

DialogTemplate CDetailsPage::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(300, 120);
    return t;
}

CDetailsPage::CDetailsPage(CTarsinoApp& app, CTarsinoDoc& doc, QWidget* parent)
    : CAuditPage(app, Template(), parent), m_doc(doc) {
    setAutoFillBackground(true);
}

void CDetailsPage::ShowRead(const CAuditRead& read) {
    m_read.Copy(read);
    m_hasRead = true;
}

void CDetailsPage::ClearRead() {
    m_read.Clear();
    m_hasRead = false;
}

void CDetailsPage::RefreshTexts() {
    if (m_hasRead)
        ShowRead(CAuditRead(m_read));
}

} // namespace tarsino
