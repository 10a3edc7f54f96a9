#pragma once
// The document of one window: the state that is kept between runs, and the window's panes.
#include "tarsino/TarsinoSettings.h"

namespace tarsino {

class CChildFrame;
class CDetailsPage;
class CDirPage;
class CReadPage;

class CTarsinoDoc {
public:
    DocumentState m_state;
    CDirPage* m_dirPage = nullptr;
    CReadPage* m_readPage = nullptr;
    CDetailsPage* m_detailsPage = nullptr;
    CChildFrame* m_frame = nullptr;
};

} // namespace tarsino
