/*
 * Collects a list of template files and converts them one after another with a single rate. The
 * From type fixes both the type each file must have and the target type; OnFromTypeChange keeps
 * that pair in m_sourceType and m_targetType, which OnOK reads. The file list box itself is the
 * only store of the chosen paths, and handlers that change it finish with UpdateControls so that
 * the buttons match. One m_conf object serves type names, file filters, opening and converting.
 */
#include "kestrix/shell/dialogs/CConvertTemplateDlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "kestrix/shell/ModelMessages.h"
#include "platform/ui/FileDialogs.h"

namespace kestrix::shell {

using namespace platform::ui;

namespace {

constexpr int kRateNotNumberMsg = 697;

// The rate text read as a number, as the C library reads one ("1.5", " 2 ", "1e3"); none when
// the text, spaces aside, is not wholly one finite number ("abc", "1,5", "").
std::optional<double> RateOf(const QString& text) {
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty())
        return std::nullopt;
    // strtod reports where it stopped, which is how trailing text is found: for "12x" it returns
    // 12 with end at byte 2 of 3, so the text is refused. "1e999" is read to its end but gives
    // infinity, which isfinite turns away.
    char* end = nullptr;
    const double rate = std::strtod(bytes.constData(), &end);
    if (end != bytes.constData() + bytes.size() || !std::isfinite(rate))
        return std::nullopt;
    return rate;
}

} // namespace

DialogTemplate CConvertTemplateDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(270, 223);
    t.caption = "Convert Template";
    t.captionMsg = 476;
    t.controls = {
        {1220, K::Static, QRect(7, 10, 53, 8), "From Type:", 477},
        {IDC_FROM_TYPE, K::Combo, QRect(66, 7, 161, 63), "", -1, S::None, 428},
        {1221, K::Static, QRect(7, 25, 53, 8), "To Type:", 478},
        {IDC_TO_TYPE, K::Combo, QRect(66, 22, 161, 64), "", -1, S::None, 429},
        {IDC_STATIC, K::EtchedLine, QRect(7, 41, 256, 1)},
        {IDC_SELECT_FILES, K::Button, QRect(7, 49, 75, 14), "Select File(s)", 479, S::None, 430},
        {IDC_SELECT_FOLDER, K::Button, QRect(90, 49, 90, 14), "Select Entire Directory", 480, S::None, 431},
        {IDC_REMOVE, K::Button, QRect(188, 49, 75, 14), "Remove File(s)", 481, S::None, 432},
        {1219, K::Static, QRect(7, 69, 256, 12), "FILE LIST:", 482, S::Sunken},
        {IDC_FILES, K::List, QRect(7, 82, 256, 111), "", -1, S::MultiSelect, 433},
        {1063, K::Static, QRect(7, 203, 68, 10), "Convertion Rate:", 483},
        {IDC_RATE, K::Edit, QRect(79, 202, 61, 12), "", -1, S::None, 434},
        {IDCANCEL, K::Button, QRect(154, 201, 50, 14), "Exit", 42},
        {IDOK, K::Button, QRect(213, 201, 50, 14), "Convert", 484, S::Default, 436},
    };
    return t;
}

// The context, the settings and the file dialogs are kept by reference, so they must outlive the
// dialog.
CConvertTemplateDlg::CConvertTemplateDlg(const ShellContext& context, const KestrixSettings& settings,
                                         FileDialogs& files, std::string templateDir, QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_settings(settings), m_files(files),
      m_templateDir(std::move(templateDir)), m_conf(settings.workDir, 0) {
    // The callback holds a pointer to the context's message table, not a copy, and m_conf may call
    // it as long as the dialog lives.
    const MessageTable* messages = &context.messages;
    m_conf.SetMessageText([messages](int n) { return std::string(messages->Get(n)); });
}

QString CConvertTemplateDlg::TypeName(int type) {
    std::string name;
    m_conf.GetTypeName(type, name);
    return FromCp1252(name);
}

std::string CConvertTemplateDlg::Extension(int type) {
    // The model call fills both strings; the filter is needed only by the file dialog and is
    // dropped here.
    std::string extension, filter;
    m_conf.GetFileFilter(type, extension, filter, true);
    return extension;
}

QStringList CConvertTemplateDlg::Files() const {
    QStringList files;
    if (auto* list = Item<QListWidget>(IDC_FILES))
        for (int i = 0; i < list->count(); ++i)
            files << list->item(i)->text();
    return files;
}

bool CConvertTemplateDlg::OnInitDialog() {
    EnableToolTips(m_context.toolTips == 1);
    // The rate's tip is two messages joined and cut to 79 characters; for other controls the
    // lookup gives an empty text.
    SetToolTipLookup([this](int id) { return id == IDC_RATE ? (Msg(434) + Msg(435)).left(79) : QString(); });
    auto* from = Item<QComboBox>(IDC_FROM_TYPE);
    auto* to = Item<QComboBox>(IDC_TO_TYPE);
    // Each entry carries its type number as item data, which OnFromTypeChange and OnSelectFiles
    // read back instead of relying on the position.
    from->addItem(TypeName(1), 1);
    from->addItem(TypeName(2), 2);
    to->addItem(TypeName(3), 3);
    from->setCurrentIndex(0);
    to->setCurrentIndex(0);
    // Connected after the combos are filled, so the first selection does not reach
    // OnFromTypeChange. The member defaults, source 1 and target 3, must therefore match the first
    // entries.
    OnNotify(IDC_FROM_TYPE, Notify::SelChange, [this] { OnFromTypeChange(); });
    OnNotify(IDC_FILES, Notify::SelChange, [this] { UpdateControls(); });
    OnNotify(IDC_RATE, Notify::Changed, [this] { UpdateControls(); });
    OnCommand(IDC_SELECT_FILES, [this] { OnSelectFiles(); });
    OnCommand(IDC_SELECT_FOLDER, [this] { OnSelectDirectory(); });
    OnCommand(IDC_REMOVE, [this] { OnRemoveFiles(); });
    UpdateControls();
    return true;
}

void CConvertTemplateDlg::UpdateControls() {
    auto* list = Item<QListWidget>(IDC_FILES);
    // Only an empty rate blocks the button here; whether the text is a number is checked in OnOK.
    EnableItem(IDOK, list->count() > 0 && !GetDlgItemText(IDC_RATE).isEmpty());
    EnableItem(IDC_REMOVE, !list->selectedItems().isEmpty());
}

// Rebuilds the To list with the one target that fits: 1 gives 3, anything else gives 4. Paths
// already listed stay, and those of another type are caught in OnOK.
void CConvertTemplateDlg::OnFromTypeChange() {
    auto* from = Item<QComboBox>(IDC_FROM_TYPE);
    auto* to = Item<QComboBox>(IDC_TO_TYPE);
    to->clear();
    if (from->currentIndex() < 0)
        return;
    m_sourceType = from->currentData().toInt();
    m_targetType = m_sourceType == 1 ? 3 : 4;
    to->addItem(TypeName(m_targetType), m_targetType);
    to->setCurrentIndex(0);
}

void CConvertTemplateDlg::OnSelectFiles() {
    std::string extension, filter;
    m_conf.GetFileFilter(Item<QComboBox>(IDC_FROM_TYPE)->currentData().toInt(), extension, filter, true);
    FileDialogOptions options;
    options.defaultExt = FromCp1252(extension);
    options.initialName = "*." + FromCp1252(extension);
    options.filter = FromCp1252(filter);
    options.initialFolder = FromPath(m_templateDir);
    // Chosen paths are added to those already listed, so files can be gathered in several rounds.
    for (const QString& path : m_files.GetOpenFileNames(this, options))
        Item<QListWidget>(IDC_FILES)->addItem(path);
    UpdateControls();
}

void CConvertTemplateDlg::OnSelectDirectory() {
    const auto folder = m_files.BrowseForFolder(this, Msg(216), QString());
    if (!folder)
        return;
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty iteration instead of an
    // exception. Subfolders are skipped, and files are taken whatever their extension, as OnOK
    // checks the real type.
    for (const auto& entry : std::filesystem::directory_iterator(ToPath(*folder), error))
        if (!entry.is_directory())
            names.push_back(entry.path().string());
    // Directory iteration has no defined order; sorting makes the list, and so the order of
    // conversion, predictable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        Item<QListWidget>(IDC_FILES)->addItem(FromPath(name));
    UpdateControls();
}

void CConvertTemplateDlg::OnRemoveFiles() {
    auto* list = Item<QListWidget>(IDC_FILES);
    // Runs from the end because taking a row moves the later ones up: going forward with rows 1
    // and 2 selected, removing 1 would put the other at 1 and step past it. takeItem hands over
    // ownership, hence the delete.
    for (int i = list->count() - 1; i >= 0; --i)
        if (list->item(i)->isSelected())
            delete list->takeItem(i);
    UpdateControls();
}

void CConvertTemplateDlg::OnOK() {
    // The rate is checked before any file is opened, so a bad one leaves the disk untouched.
    const std::optional<double> rate = RateOf(GetDlgItemText(IDC_RATE));
    if (!rate) {
        m_context.Warn(this, Msg(kRateNotNumberMsg));
        if (auto* edit = Item<QLineEdit>(IDC_RATE)) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    for (const QString& file : Files()) {
        const std::string path = ToPath(file);
        // 0 matches neither source type, so a file whose type the call leaves unset is handled as
        // a mismatch.
        int type = 0;
        m_conf.OpenCfgOfType(path, m_settings.idFile, type, nullptr);
        ShowModelMessages(m_context, m_conf, this);
        // OK skips this file and goes on with the next; Cancel ends the whole run.
        if (type != m_sourceType) {
            if (m_context.boxes.MessageBox(this, m_context.FormatMsg(218, path),
                                           MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL)
                break;
            continue;
        }
        // The target beside the source: its name up to the last dot of the file name.
        const std::filesystem::path source(path);
        // The extension is cut from the end by its length, so dots in folder names do no harm:
        // "v1.2/card.abc" loses 4 characters and becomes "v1.2/card", while "v1.2/card" has no
        // extension and stays whole.
        std::string target = path;
        if (source.has_extension())
            target = path.substr(0, path.size() - source.extension().string().size());
        target += "." + Extension(m_targetType);
        if (std::filesystem::exists(target)) {
            const int answer = m_context.boxes.MessageBox(this, m_context.FormatMsg(217, target),
                                                          MB_YESNOCANCEL | MB_ICONQUESTION);
            // Cancel ends the run, No keeps the existing file and moves on, and Yes falls through
            // to the conversion.
            if (answer == IDCANCEL)
                break;
            if (answer == IDNO)
                continue;
        }
        const bool converted =
            m_conf.ConvertCfg(path, target, m_targetType, m_settings.idFile, *rate, m_settings.dpp) != 0;
        ShowModelMessages(m_context, m_conf, this);
        if (!converted && m_context.boxes.MessageBox(this, m_context.FormatMsg(219, path),
                                                     MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL)
            break;
    }
    // Shown once the loop ends, whether it ran through or was broken off by Cancel.
    m_context.boxes.MessageBox(this, Msg(220), MB_OK);
}

} // namespace kestrix::shell
