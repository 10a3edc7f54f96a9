#pragma once
// Converts templates of user keys into the matching euro types (type 1 into 3, type 2 into 4),
// applying a conversion rate to the amounts. Each file becomes a new file of the target type
// beside it; an existing one is replaced only when the user agrees.
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

namespace platform::ui {
class FileDialogs;
}

namespace kestrix::shell {

class CConvertTemplateDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 160,
        IDC_RATE = 1064,
        IDC_FROM_TYPE = 1170,
        IDC_TO_TYPE = 1171,
        IDC_FILES = 1178,
        IDC_SELECT_FILES = 1179,
        IDC_SELECT_FOLDER = 1180,
        IDC_REMOVE = 1181,
    };
    CConvertTemplateDlg(const ShellContext& context, const KestrixSettings& settings,
                        platform::ui::FileDialogs& files, std::string templateDir, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    QStringList Files() const;
    int TargetType() const { return m_targetType; }

protected:
    bool OnInitDialog() override;
    void OnOK() override; // converts; the dialog stays open

private:
    void UpdateControls();
    void OnFromTypeChange();
    void OnSelectFiles();
    void OnSelectDirectory();
    void OnRemoveFiles();
    QString TypeName(int type);
    std::string Extension(int type);

    const ShellContext& m_context;
    const KestrixSettings& m_settings;
    platform::ui::FileDialogs& m_files;
    std::string m_templateDir;
    CKvConfFile m_conf;
    int m_sourceType = 1;
    int m_targetType = 3;
};

} // namespace kestrix::shell
