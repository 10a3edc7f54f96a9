#include "morvello/database/dialogs/CImportDlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <cmath>

#include "auditshared/AuditFileCheck.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/dialogs/FileFilterMessages.h"
#include "platform/ui/UiText.h"

namespace morvello {

using namespace platform::ui;

namespace {

constexpr int kImageRole = Qt::UserRole;

QPixmap PagePixmap(int image) {
    QPixmap pixmap(20, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(80, 80, 80));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({QPoint(2, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(2, 14)}));
    p.setPen(QColor(150, 150, 150));
    for (int y = 5; y <= 11; y += 3)
        p.drawLine(4, y, 11, y);
    if (image == CImportDlg::kImported) {
        p.setPen(QPen(QColor(0, 140, 0), 2.2));
        p.drawPolyline(QPolygon({QPoint(10, 9), QPoint(13, 13), QPoint(19, 4)}));
    } else if (image == CImportDlg::kFailed) {
        p.setPen(QPen(QColor(200, 0, 0), 2.2));
        p.drawLine(11, 6, 18, 13);
        p.drawLine(18, 6, 11, 13);
    }
    return pixmap;
}

// The row images (20 x 16): a page for a listed file, with a green tick once imported, with a
// red cross when its import failed.
const QIcon& RowIcon(int image) {
    static const std::array<QIcon, 3> icons = {QIcon(PagePixmap(0)), QIcon(PagePixmap(1)),
                                               QIcon(PagePixmap(2))};
    return icons[std::clamp(image, 0, 2)];
}

// The texts of the file list shown whole: wrapped at the spaces, and a word longer than its
// column (a path) wherever it must, each row as tall as its texts need. The style draws the row
// and its image; the text is laid out here, alike for the size and for the drawing.
class WholeTextDelegate : public QStyledItemDelegate {
public:
    explicit WholeTextDelegate(QTreeWidget* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The cell as the list lays it out: its column's width.
        opt.rect = QRect(0, 0, m_list->columnWidth(index.column()), size.height());
        const QRect text = TextRect(opt);
        const int height = TextHeight(opt.text, opt.font, text.width()) + (opt.rect.height() - text.height());
        size.setHeight(std::max(size.height(), height));
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QRect rect = TextRect(opt);
        const QString text = opt.text;
        opt.text.clear();
        Style(opt)->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const bool selected = (opt.state & QStyle::State_Selected) != 0;
        const QPalette::ColorGroup group =
            (opt.state & QStyle::State_Enabled) != 0 ? QPalette::Normal : QPalette::Disabled;
        painter->save();
        painter->setClipRect(rect);
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        QTextLayout layout(text, opt.font, painter->device());
        const int height = Layout(layout, rect.width());
        layout.draw(painter, QPointF(rect.left(), rect.top() + std::max(0, (rect.height() - height) / 2)));
        painter->restore();
    }

private:
    static QStyle* Style(const QStyleOptionViewItem& opt) {
        return opt.widget ? opt.widget->style() : QApplication::style();
    }
    // Where the style puts the text of the cell, within its margins.
    static QRect TextRect(const QStyleOptionViewItem& opt) {
        QStyle* style = Style(opt);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
        return style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget)
            .adjusted(margin, 0, -margin, 0);
    }
    // Lays the text out in lines of the width; the height of the lines.
    static int Layout(QTextLayout& layout, int width) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        return static_cast<int>(std::ceil(height));
    }
    int TextHeight(const QString& text, const QFont& font, int width) const {
        QTextLayout layout(text, font, m_list->viewport());
        return Layout(layout, width);
    }

    QTreeWidget* m_list;
};

// The line of the files left when the import stopped at the database's failure: its cause, where
// it is the user's rights, as the failing file's line tells it.
int StoppedLine(const DatabaseError& error) {
    return error.server == ServerFault::NoRights ? DatabaseErrorMessage::kImportStoppedRights
                                                 : DatabaseErrorMessage::kImportStopped;
}

} // namespace

DialogTemplate CImportDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(340, 236);
    t.caption = "Import";
    t.captionMsg = 9;
    t.controls = {
        {1200, K::GroupBox, QRect(7, 5, 190, 68), "", 10},
        {IDC_FILES, K::Radio, QRect(15, 18, 176, 10), "", 12, S::Group, 251},
        {IDC_DIRECTORY, K::Radio, QRect(15, 31, 176, 10), "", 13, S::None, 252},
        {IDC_USEDEFAULT, K::Check, QRect(27, 44, 164, 10), "", 299, S::Group, 300},
        {IDC_SUBDIRS, K::Check, QRect(27, 57, 164, 10), "", 352, S::None, 353},
        {1201, K::GroupBox, QRect(203, 5, 130, 68), "", 11},
        {IDC_SELECT, K::Button, QRect(233, 31, 70, 15), "", 14, S::None, 253},
        {1202, K::Static, QRect(7, 80, 326, 9), "", 15},
        {IDC_FILELIST, K::ListView, QRect(7, 91, 326, 116), "", -1, S::NoHideSel, 256},
        {IDC_REMOVE, K::Button, QRect(7, 214, 60, 15), "", 135, S::None, 254},
        {IDC_STOPWAIT, K::Button, QRect(7, 214, 60, 15), "", DatabaseErrorMessage::kStopWaiting, S::Hidden},
        {IDC_ROWCOUNT, K::Static, QRect(73, 217, 136, 18)},
        {IDOK, K::Button, QRect(215, 214, 56, 15), "", 17, S::Default, 255},
        {IDCANCEL, K::Button, QRect(277, 214, 56, 15), "", 16},
    };
    return t;
}

CImportDlg::CImportDlg(CAuditDatabase& db, DatabaseDialogSettings& settings, TextLookup texts,
                       MessageBoxes& boxes, FileDialogs& files, QWidget* parent)
    : Dialog(Template(), std::move(texts), parent), m_db(db), m_settings(settings), m_boxes(boxes),
      m_files(files), m_lockWait(m_work, GetDlgItem(IDC_STOPWAIT),
                                 [this](int row, bool waiting) { ShowLockWait(row, waiting); }) {
    OnCommand(IDC_FILES, [this] { OnMode(); });
    OnCommand(IDC_DIRECTORY, [this] { OnMode(); });
    OnCommand(IDC_SELECT, [this] { OnSelect(); });
    OnCommand(IDC_REMOVE, [this] { OnRemove(); });
    OnNotify(IDC_FILELIST, Notify::SelChange, [this] { UpdateRemoveButton(); });
    OnNotify(IDC_FILELIST, Notify::DoubleClick, [this] { ShowDetails(); });
    OnCommand(IDC_STOPWAIT, [this] { m_lockWait.Stop(); });
}

QTreeWidget* CImportDlg::List() const {
    return Item<QTreeWidget>(IDC_FILELIST);
}

bool CImportDlg::OnInitDialog() {
    EnableToolTips(m_settings.toolTips != 0);
    const bool folderMode = m_settings.importMode == 1;
    CheckRadioButton(IDC_FILES, IDC_DIRECTORY, folderMode ? IDC_DIRECTORY : IDC_FILES);
    CheckDlgButton(IDC_USEDEFAULT, m_settings.useDefault != 0 ? 1 : 0);
    CheckDlgButton(IDC_SUBDIRS, m_settings.importSubDir != 0 ? 1 : 0);
    EnableItem(IDC_USEDEFAULT, folderMode);
    EnableItem(IDC_SUBDIRS, folderMode);

    QTreeWidget* list = List();
    list->setColumnCount(2);
    list->setHeaderLabels({Msg(136), Msg(137)});
    // The result column takes the rest of the list's width. Both texts wrap in their columns,
    // each row as tall as its own texts need, so that a file's whole path and result are read in
    // its row (also in tooltips, and in a box on a double click).
    list->setColumnWidth(0, Units().ScaleX(150));
    list->header()->setStretchLastSection(true);
    list->setWordWrap(true);
    list->setUniformRowHeights(false);
    list->setItemDelegate(new WholeTextDelegate(list));
    connect(list->header(), &QHeaderView::sectionResized, list, [list] { list->doItemsLayout(); });
    list->setIconSize(QSize(20, 16));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(midlight);"
                                       " border-bottom: 1px solid palette(midlight); }"
                                       // A selected row keeps its text readable on the
                                       // selection's colour.
                                       "QTreeView::item:selected { background: palette(highlight);"
                                       " color: palette(highlighted-text); }"));

    // Counted once the dialog is up: it shows meanwhile.
    QTimer::singleShot(0, this, [this] { ShowRowCount(); });
    UpdateRemoveButton();
    return true;
}

void CImportDlg::ShowRowCount(bool keepShown) {
    // Counted on a worker: a database held by another program keeps it waiting, not the window.
    // An import under way counts them when it ends.
    if (m_work.IsRunning()) {
        return;
    }
    long count = -1;
    DatabaseError error;
    const QString shown = GetDlgItemText(IDC_ROWCOUNT);
    SetBusy(true);
    m_work.Run([&](const std::atomic<bool>& stop) {
        CAuditDatabase db(m_db.GetPath(), m_db.GetAccess());
        // Waited for as the import waits; once the user has stopped waiting for the database,
        // the count does not wait for it either.
        db.SetLockWait(m_lockWait.For(m_db.GetLockWait(), stop));
        count = db.GetRowCount();
        error = db.GetLastError();
    });
    SetBusy(false);
    // A count that failed leaves the last one shown, unless an import may have changed it since;
    // else it says why there is none.
    SetDlgItemText(IDC_ROWCOUNT, count >= 0                      ? FormatMsg(18, count)
                                 : !shown.isEmpty() && keepShown ? shown
                                                                 : DatabaseErrorText(error, Texts()));
}

void CImportDlg::SetBusy(bool busy) {
    for (const int id : std::initializer_list<int>{IDC_FILES, IDC_DIRECTORY, IDC_USEDEFAULT, IDC_SUBDIRS,
                                                   IDC_SELECT, IDC_REMOVE, IDOK, IDCANCEL}) {
        EnableItem(id, !busy);
    }
    if (!busy) {
        OnMode();
        UpdateRemoveButton();
    }
}

void CImportDlg::OnMode() {
    const bool folderMode = IsDlgButtonChecked(IDC_DIRECTORY) == 1;
    EnableItem(IDC_USEDEFAULT, folderMode);
    EnableItem(IDC_SUBDIRS, folderMode);
}

void CImportDlg::UpdateRemoveButton() {
    EnableItem(IDC_REMOVE, !List()->selectedItems().isEmpty());
}

void CImportDlg::AppendRow(const std::string& path) {
    auto* item = new QTreeWidgetItem(List(), {FromPath(path), QString()});
    item->setIcon(0, RowIcon(kListed));
    item->setData(0, kImageRole, static_cast<int>(kListed));
    item->setToolTip(0, FromPath(path));
}

void CImportDlg::SetRow(int row, Image image, const QString& result) {
    // The import's worker hands each file's result to the window as it comes.
    if (QThread::currentThread() != thread()) {
        m_work.Post([this, row, image, result] { SetRow(row, image, result); });
        return;
    }
    QTreeWidgetItem* item = List()->topLevelItem(row);
    item->setIcon(0, RowIcon(image));
    item->setData(0, kImageRole, static_cast<int>(image));
    item->setText(1, result);
    item->setToolTip(1, result);
}

void CImportDlg::OnSelect() {
    if (IsDlgButtonChecked(IDC_DIRECTORY) == 1) {
        std::string folder;
        if (IsDlgButtonChecked(IDC_USEDEFAULT) == 1) {
            folder = m_settings.defImportDir;
        } else {
            const std::optional<QString> chosen = m_files.BrowseForFolder(this, Msg(2), QString());
            if (!chosen)
                return;
            folder = ToPath(*chosen);
        }
        ScanFolder(folder);
        UpdateRemoveButton();
        return;
    }
    FileDialogOptions options;
    options.filter = Msg(FileFilterMessage::kAuditFiles) + QStringLiteral("|*.txt;*.dat||");
    options.defaultExt = QStringLiteral("txt");
    options.initialName = QStringLiteral("*.txt");
    options.initialFolder = FromPath(m_settings.defImportDir);
    options.fileMustExist = true;
    for (const QString& path : m_files.GetOpenFileNames(this, options)) {
        const std::string file = ToPath(path);
        if (m_list.Add(file))
            AppendRow(file);
    }
    UpdateRemoveButton();
}

bool CImportDlg::ScanFolder(const std::string& folder) {
    const int before = m_list.GetSize();
    if (folder.empty() || !m_list.ScanFolder(folder, IsDlgButtonChecked(IDC_SUBDIRS) == 1)) {
        m_boxes.MessageBox(this, FormatMsg(3, folder), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    for (int i = before; i < m_list.GetSize(); ++i)
        AppendRow(m_list.GetPaths()[i]);
    // A subfolder that cannot be entered is told as the folder itself would be: its files are
    // missing from the list.
    for (const ImportFileList::Skipped& skipped : m_list.GetSkipped()) {
        if (skipped.reason == ImportFileList::SkipReason::UnreadableFolder)
            m_boxes.MessageBox(this, FormatMsg(3, skipped.path), MB_OK | MB_ICONEXCLAMATION);
    }
    return true;
}

void CImportDlg::OnRemove() {
    QTreeWidget* list = List();
    std::vector<int> rows;
    for (QTreeWidgetItem* item : list->selectedItems())
        rows.push_back(list->indexOfTopLevelItem(item));
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) {
        delete list->takeTopLevelItem(row);
        m_list.Remove(row);
    }
    UpdateRemoveButton();
}

void CImportDlg::OnOK() {
    if (m_work.IsRunning()) {
        return;
    }
    if (m_list.GetSize() == 0) {
        m_boxes.MessageBox(this, Msg(4), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    int total = 0;
    // A failure of the database itself (locked by another program, damaged, read-only, full)
    // would meet every file alike: the import stops there, and says so once.
    QString stopped;
    int stoppedLine = DatabaseErrorMessage::kImportStopped; // the line of each file left then
    // The files are imported on a worker, on a connection of its own, while the window answers
    // and shows each file's result as it comes; the dialog takes no command meanwhile but the
    // one to stop waiting for a database that another program holds locked.
    SetBusy(true);
    m_lockWait.Reset();
    m_work.Run([&](const std::atomic<bool>& stop) {
        CAuditDatabase db(m_db.GetPath(), m_db.GetAccess());
        int row = 0; // the file under way (the first one while the database is checked)
        db.SetLockWait(m_lockWait.For(m_db.GetLockWait(), stop, [&row] { return row; }));
        // Rows added to a damaged file may be lost with it: it is refused before the first.
        if (!db.CreateIfMissing() || !db.CheckIntegrity()) {
            stopped = DatabaseErrorText(db.GetLastError(), Texts());
            stoppedLine = StoppedLine(db.GetLastError());
            SetRow(0, kFailed, stopped);
            row = 1;
        }
        // The program quitting stops the import between two files.
        for (int i = row; i < m_list.GetSize() && !stop; ++i) {
            row = i;
            if (!stopped.isEmpty()) {
                SetRow(i, kFailed, Msg(stoppedLine));
                continue;
            }
            int rows = 0;
            const int result = db.ImportAuditFile(m_list.GetPaths()[i], rows);
            // Rows stored before a failure stay in the database: count them too, so that the
            // reports are recomputed.
            total += rows;
            switch (result) {
            case ImportResult::kSuccess:
                // A file without a single read is no audit file: told apart from one whose
                // reads are all stored already (0 rows imported).
                if (db.LastImportReadCount() == 0) {
                    SetRow(i, kFailed, Msg(kNoReads));
                } else {
                    SetRow(i, kImported, FormatMsg(5, rows));
                }
                break;
            case ImportResult::kMissingIdentification: {
                // Which of the read's identification is missing, in the words auditimport uses.
                const std::string missing = MissingIdentificationText(
                    db.LastMissingIdentification(), [this](int number) { return Msg(number).toStdString(); });
                SetRow(i, kFailed,
                       Msg(6) + QStringLiteral(" (") + QString::fromStdString(missing) + QLatin1Char(')'));
                break;
            }
            case ImportResult::kCannotOpen: {
                // A file that opens but is no audit file says why.
                const auto state = auditshared::CheckAuditFile(m_list.GetPaths()[i]);
                QString text = Msg(8);
                if (state == auditshared::AuditFileState::NotPlainFile) {
                    text += QStringLiteral(": ") + Msg(DatabaseErrorMessage::kNotPlainFile);
                } else if (state == auditshared::AuditFileState::NotText) {
                    text += QStringLiteral(": ") + Msg(DatabaseErrorMessage::kNotText);
                }
                SetRow(i, kFailed, text);
                break;
            }
            case ImportResult::kBadRead:
                // A value of the file that cannot be stored is the file's fault, told at its line.
                SetRow(i, kFailed,
                       FormatMsg(kFileFault, ReadFaultText(db.LastReadFault(), [this](int number) {
                                     return Msg(number).toStdString();
                                 })));
                break;
            default:
                stopped = DatabaseErrorText(db.GetLastError(), Texts());
                stoppedLine = StoppedLine(db.GetLastError());
                SetRow(i, kFailed, stopped);
                break;
            }
        }
    });
    SetBusy(false);
    const QString refused = RefusedFilesText(stopped, stoppedLine);
    if (stopped.isEmpty()) {
        m_boxes.MessageBox(this, FormatMsg(5, total) + refused,
                           MB_OK | (refused.isEmpty() ? MB_ICONINFORMATION : MB_ICONEXCLAMATION));
    } else {
        m_boxes.MessageBox(this, FormatMsg(5, total) + QLatin1Char('\n') + stopped + refused,
                           MB_OK | MB_ICONERROR);
    }
    m_total += total;
    ShowRowCount(false);
    m_settings.importMode = IsDlgButtonChecked(IDC_DIRECTORY) == 1 ? 1 : 0;
    m_settings.useDefault = IsDlgButtonChecked(IDC_USEDEFAULT) == 1 ? 1 : 0;
    m_settings.importSubDir = IsDlgButtonChecked(IDC_SUBDIRS) == 1 ? 1 : 0;
    if (m_settings.stored) {
        m_settings.stored();
    }
}

void CImportDlg::ShowLockWait(int row, bool waiting) {
    const QString text = Msg(DatabaseErrorMessage::kWaiting);
    if (QTreeWidgetItem* item = List()->topLevelItem(row); item != nullptr) {
        if (waiting) {
            item->setText(1, text);
            item->setToolTip(1, text);
            List()->scrollToItem(item);
        } else if (item->text(1) == text) {
            item->setText(1, QString());
            item->setToolTip(1, QString());
        }
    } else if (waiting) {
        SetDlgItemText(IDC_ROWCOUNT, text); // the count waits
    }
    // The button to stop waiting shows in its place.
    ShowItem(IDC_REMOVE, !waiting);
}

QString CImportDlg::RefusedFilesText(const QString& stopped, int stoppedLine) const {
    // How many files were not imported, and each one's reason (the first ones; the list holds
    // them all).
    constexpr int kShown = 10;
    QStringList lines;
    int refused = 0;
    for (int i = 0; i < GetRowCount(); ++i) {
        if (GetRowImage(i) != kFailed) {
            continue;
        }
        if (++refused <= kShown) {
            const QString result = GetRowResult(i);
            lines << GetRowPath(i) + QStringLiteral(": ") +
                         (!stopped.isEmpty() && result == stopped ? Msg(stoppedLine) : result);
        }
    }
    if (refused == 0) {
        return {};
    }
    if (refused > kShown) {
        lines << FormatMsg(kMoreRefused, refused - kShown);
    }
    return QStringLiteral("\n\n") + FormatMsg(kFilesRefused, refused, GetRowCount()) + QLatin1Char('\n') +
           lines.join(QLatin1Char('\n'));
}

void CImportDlg::ShowDetails() {
    QTreeWidgetItem* item = List()->currentItem();
    if (item == nullptr || item->text(1).isEmpty()) {
        return;
    }
    const bool failed = item->data(0, kImageRole).toInt() == kFailed;
    m_boxes.MessageBox(this, item->text(0) + QStringLiteral("\n\n") + item->text(1),
                       MB_OK | (failed ? MB_ICONEXCLAMATION : MB_ICONINFORMATION));
}

void CImportDlg::OnCancel() {
    if (m_work.IsRunning()) {
        return;
    }
    Dialog::OnCancel();
}

int CImportDlg::GetRowCount() const {
    return List()->topLevelItemCount();
}

QString CImportDlg::GetRowPath(int row) const {
    return List()->topLevelItem(row)->text(0);
}

QString CImportDlg::GetRowResult(int row) const {
    return List()->topLevelItem(row)->text(1);
}

int CImportDlg::GetRowImage(int row) const {
    return List()->topLevelItem(row)->data(0, kImageRole).toInt();
}

} // namespace morvello
