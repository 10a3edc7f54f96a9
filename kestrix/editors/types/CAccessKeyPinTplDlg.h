#pragma once
// The template editor of PIN access keys (type 26): user identifiers, user PIN, validity, codes
// and the enabling flags, of which it can only clear those the template grants. Every OK gives
// the key fresh PINs and a fresh key code.
#include "kestrix/editors/CVarPageDlg.h"

namespace kestrix::editors {

struct EditorArgs;

class CAccessKeyPinTplDlg : public CVarPageDlg {
public:
    enum : int { IDD = 185 };

    CAccessKeyPinTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName,
                        int pageKind, bool checksumFlag, const EditorContext& context,
                        QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

protected:
    bool OnInitDialog() override;
    int StoreControls() override;
    void UpdateControls() override;
};

} // namespace kestrix::editors
