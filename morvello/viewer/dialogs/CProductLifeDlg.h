#pragma once
// The expected life of products 0 to 99, edited in a grid.
#include <array>

#include "morvello/viewer/MorvelloSettings.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBoxes.h"

namespace platform::ui {
class GridCtrl;
}

namespace morvello {

class CProductLifeDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 136, IDC_GRID = 1045 };
    enum : int { kBadLife = 59 };

    // lives: read at start, replaced on OK when every row is a number above 0.
    CProductLifeDlg(std::array<double, kProductCount>& lives, bool toolTips, platform::ui::TextLookup texts,
                    platform::ui::MessageBoxes& boxes, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    platform::ui::GridCtrl* Grid() const;

    // An expected life as the grid holds it: digits and '.' only, a value above 0.
    static bool ParseLife(const QString& text, double& value);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::array<double, kProductCount>& m_lives;
    bool m_toolTips;
    platform::ui::MessageBoxes& m_boxes;
};

} // namespace morvello
