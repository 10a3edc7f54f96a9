/*
 * Lets the user pick sectors of a card in a grid, assign applications and login keys to them, and
 * start programming. The shared sector table is the input and the output: its records fill the
 * rows on opening, and OnOK validates the rows, rebuilds the records of ticked sectors and calls
 * programCards. Up to three templates, one per maker's application, are owned by the dialog while
 * sector records hold bare pointers to them, so a template must be forgotten by the table before
 * it is freed. OnOK leaves the dialog open for another run; OnCancel stores the settings and
 * closes it.
 */
#include "kestrix/editors/card/CMifareKeyDlg.h"

#include "kestrix/editors/EditorDispatch.h"
#include "platform/ui/UiText.h"

#include <QPalette>
#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>

namespace kestrix::editors {

using namespace platform::ui;
using namespace operations;

namespace {

// Messages of the dialog.
enum : int {
    MsgCaption = 798,
    MsgBlankCard = 757,
    MsgHolder = 808,
    MsgApplication1 = 812, // 813 and 814 follow
    MsgSharedApplication = 815,
    MsgBadApplication = 795,
    MsgBadNumberKey = 796,
    MsgNoTemplate = 797,
    MsgTypeNotOnCard = 823,
    MsgTypeNotAllowed = 824,
    MsgTemplateOf = 826,
    MsgBadHexKey = 829,
    MsgKeyA = 831,
    MsgKeyB = 832,
};

// This array, TemplateEdits and m_templates share one index from 0 to 2, and the application names
// follow it from MsgApplication1 on. Reordering one of them means reordering all.
constexpr uint16_t ApplicationIds[3] = {ApplicationId1, ApplicationId2, ApplicationId3};
constexpr int TemplateEdits[3] = {CMifareKeyDlg::IDC_AID1, CMifareKeyDlg::IDC_AID2, CMifareKeyDlg::IDC_AID3};
// Widths in dialog units, scaled to pixels in SetupGrid; the headers below are message numbers in
// the same column order.
constexpr int ColumnWidths[CMifareKeyDlg::Columns] = {45, 85, 90, 80, 110, 110};
constexpr int ColumnHeaders[CMifareKeyDlg::Columns] = {801, 802, 803, 830, 465, 466};
// The fixed texts the cells of a column show, besides the header.
constexpr int ColumnTexts[CMifareKeyDlg::Columns][4] = {
    {}, {808, 812, 813, 814}, {812, 813, 814}, {831, 832}, {}, {}};
// Two hex digits for each of the six key bytes that KeyFromHex fills.
constexpr int HexKeyMaxDigits = 12;

const QColor HolderBack(255, 255, 200);
const QColor HolderText(128, 0, 0);
constexpr std::array<uint8_t, 4> ApplicationAccess = {0x0F, 0x00, 0xFF, 0x00};
constexpr std::array<uint8_t, 4> ForeignAccess = {0xFF, 0x07, 0x80, 0x00};
// The login tries entered in every record BuildSectorRecord makes, whatever the application.
constexpr uint8_t SectorLoginMask = LoginTry::PreviousKey | LoginTry::UnitKeyS | LoginTry::UnitKeyP;

// 0 to 2 for the maker's applications, -1 for any other id.
int ApplicationIndex(uint16_t id) {
    for (int i = 0; i < 3; ++i)
        if (ApplicationIds[i] == id)
            return i;
    return -1;
}

// The decimal number at the start of the text (leading blanks and a sign allowed), 0 when there
// is none; numbers beyond the range of long long are held at its ends.
long long LeadingNumber(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    size_t i = 0;
    bool negative = false;
    // A sign counts only directly before the digits: "-5" gives -5, "- 5" gives 0 because the
    // blank ends the number.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    long long value = 0;
    // The limit leaves room for one more digit, since (LLONG_MAX - 9) / 10 times 10 plus 9 still
    // fits. Once the value is LLONG_MAX it stays above the limit, so further digits cannot make it
    // wrap. Negating it is also within range.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = value > (LLONG_MAX - 9) / 10 ? LLONG_MAX : value * 10 + (s[i] - '0');
    return negative ? -value : value;
}

// Empty text passes. The test on the full code unit keeps out characters above 0x7F that a locale
// might class as digits, and the cast to unsigned char is needed because isxdigit is undefined for
// negative values other than EOF.
bool IsHexDigits(const QString& text) {
    for (QChar c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7F)
            return false;
    return true;
}

QColor ButtonFace(const QWidget* widget) {
    return widget->palette().color(QPalette::Button);
}

} // namespace

// Compares with the names as shown in the current message table, so the text must come from a cell
// filled from the same table.
bool CMifareKeyDlg::IsMakerName(const QString& text) const {
    for (int i = 0; i < 3; ++i)
        if (text == Msg(MsgApplication1 + i))
            return true;
    return false;
}

CMifareKeyDlg::CMifareKeyDlg(const MifareCardContext& context, uint8_t deviceKind, QWidget* parent)
    : Dialog(Template(), context.editors.Lookup(), parent), m_context(context), m_editors(context.editors),
      m_deviceKind(deviceKind), m_fileDialogs(context.editors.files, this),
      m_conf(context.editors.baseFolder, context.editors.permissions) {
    // Decides three things later: which column a ticked row opens for editing, which key kind a
    // row starts with, and which template types CheckAidTemplate lets through.
    m_makerCard = deviceKind == 32 || m_context.table.IsMakerCard();
    // The installation data is optional; without it m_conf keeps its own cipher key and maker
    // code.
    if (m_editors.installation) {
        m_conf.SetCipherKey(m_editors.installation->cipherKey);
        m_conf.SetMakerKeyCode(m_editors.installation->makerCode);
    }
    // The dialogs and the message lookup have to be in place before OnInitDialog loads templates
    // through m_conf. The lookup holds a pointer to the context's message table, which must
    // therefore live at least as long as m_conf.
    m_conf.SetDialogs(&m_fileDialogs);
    const MessageTable* table = &m_editors.messages;
    m_conf.SetMessageText([table](int n) { return std::string(table->Get(n)); });

    m_grid = Item<GridCtrl>(IDC_GRID);
    OnCommand(IDC_SETAID1, [this] { OnSetAid(1); });
    OnCommand(IDC_SETAID2, [this] { OnSetAid(2); });
    OnCommand(IDC_SETAID3, [this] { OnSetAid(3); });
    OnCommand(IDC_USERCODE, [this] { m_context.settings.userCode = IsDlgButtonChecked(IDC_USERCODE); });
    // The input mode decides whether the second key column is editable, so all sector rows are
    // refreshed, not just the current one.
    OnCommand(IDC_ASCII, [this] {
        m_context.settings.accessMode = IsDlgButtonChecked(IDC_ASCII);
        for (int row = 1; row < CardSectors; ++row)
            RefreshRow(row);
    });
    // Ticking a sector is what unlocks its other cells.
    connect(m_grid, &GridCtrl::checkToggled, this, [this](int row, int column, bool) {
        if (column == ColSector)
            RefreshRow(row);
    });
    // Ending an edit or moving the focus in the application column sets the row's locks and
    // colours again from its tick and the input mode.
    connect(m_grid, &GridCtrl::editEnded, this, [this](int row, int column) {
        if (column == ColWrite)
            RefreshRow(row);
    });
    connect(m_grid, &GridCtrl::focusCellChanged, this, [this](int row, int column) {
        if (column == ColWrite)
            RefreshRow(row);
    });
    SetToolTipLookup([this](int id) { return ToolTipText(id); });
}

// The sector table belongs to the context and outlives the dialog, whereas the templates are
// destroyed with the members right after this body.
CMifareKeyDlg::~CMifareKeyDlg() {
    for (const auto& tpl : m_templates)
        ForgetTemplate(tpl.get());
}

void CMifareKeyDlg::ForgetTemplate(const CMemVarList* tpl) {
    // The sector records must not keep pointers to a template that is freed.
    if (!tpl)
        return;
    for (int s = 0; s < CardSectors; ++s)
        if (m_context.table[s].variables == tpl)
            m_context.table[s].variables = nullptr;
}

// Runs while the base class is still being constructed, so it must not use members. Positions and
// sizes are in dialog units; the number after the text is a message number, with -1 where a
// control has none but needs a style.
DialogTemplate CMifareKeyDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(363, 362);
    t.caption = "Mifare key/card";
    t.captionMsg = MsgCaption;
    t.controls = {
        {IDC_HOLDER_GROUP, K::GroupBox, QRect(7, 4, 349, 44), ""},
        {IDC_ICON, K::Picture, QRect(14, 15, 24, 24), ""},
        {IDC_HOLDER, K::Static, QRect(44, 14, 306, 30), "", -1, S::MultiLine},
        {IDC_OPTIONS_GROUP, K::GroupBox, QRect(7, 51, 349, 30), "", 800},
        {IDC_COUNT_LABEL, K::Static, QRect(14, 64, 92, 9), "", 525},
        {IDC_COUNT, K::Edit, QRect(108, 62, 36, 12), "", -1, S::Number | S::Right},
        {IDC_USERCODE, K::Check, QRect(152, 63, 96, 10), "", 728},
        {IDC_ASCII, K::Check, QRect(252, 63, 100, 10), "", 827},
        {IDC_GRID, K::Grid, QRect(7, 86, 349, 180), ""},
        {IDC_TEMPLATES_GROUP, K::GroupBox, QRect(7, 270, 349, 66), "", 804},
        {IDC_AID1_LABEL, K::Static, QRect(14, 284, 60, 9), "", 805},
        {IDC_AID1, K::Edit, QRect(76, 282, 220, 12), "", -1, S::ReadOnly},
        {IDC_SETAID1, K::Button, QRect(300, 281, 50, 14), "", 461},
        {IDC_AID2_LABEL, K::Static, QRect(14, 301, 60, 9), "", 806},
        {IDC_AID2, K::Edit, QRect(76, 299, 220, 12), "", -1, S::ReadOnly},
        {IDC_SETAID2, K::Button, QRect(300, 298, 50, 14), "", 461},
        {IDC_AID3_LABEL, K::Static, QRect(14, 318, 60, 9), "", 807},
        {IDC_AID3, K::Edit, QRect(76, 316, 220, 12), "", -1, S::ReadOnly},
        {IDC_SETAID3, K::Button, QRect(300, 315, 50, 14), "", 461},
        {IDOK, K::Button, QRect(230, 342, 60, 15), "", 526, S::Default},
        {IDCANCEL, K::Button, QRect(296, 342, 60, 15), "", 493},
        {IDC_SPARE, K::Button, QRect(7, 342, 60, 15), "", -1, S::Hidden | S::Disabled},
    };
    return t;
}

QString CMifareKeyDlg::ToolTipText(int id) const {
    switch (id) {
    case IDOK:
        return Msg(232);
    case IDC_COUNT:
        return Msg(233);
    case IDC_USERCODE:
        return Msg(729);
    case IDC_ASCII:
        return Msg(828);
    case IDC_SETAID1:
    case IDC_SETAID2:
    case IDC_SETAID3:
        return Msg(231);
    case IDC_AID1:
        return Msg(809);
    case IDC_AID2:
        return Msg(810);
    case IDC_AID3:
        return Msg(811);
    default:
        return QString();
    }
}

// SetupGrid has to come before the rows are filled, because it creates them and locks every sector
// cell; FillSectorRow then unlocks the tick boxes. The loop starts at 1 since grid row 0 is the
// header.
bool CMifareKeyDlg::OnInitDialog() {
    EnableToolTips(m_editors.toolTips);
    SetDlgItemInt(IDC_COUNT, m_context.settings.numOfMifareKey);
    CheckDlgButton(IDC_USERCODE, m_context.settings.userCode ? 1 : 0);
    CheckDlgButton(IDC_ASCII, m_context.settings.accessMode ? 1 : 0);
    LoadAidTemplates();
    SetupGrid();
    for (int row = 1; row < CardSectors; ++row)
        FillSectorRow(row);
    return true;
}

// Applications are counted from 1 here, and any number other than 1 or 2 selects the third
// setting. The const_cast lets const methods share the accessor while callers may still write
// through the reference.
std::string& CMifareKeyDlg::TemplateSetting(int application) const {
    MifareCardSettings& s = const_cast<MifareCardContext&>(m_context).settings;
    return application == 1 ? s.templateAid1 : application == 2 ? s.templateAid2 : s.templateAid3;
}

void CMifareKeyDlg::LoadAidTemplates() {
    for (int n = 1; n <= 3; ++n) {
        std::string name = TemplateSetting(n);
        // An unset name or a file that cannot be opened is passed over silently, so opening the
        // dialog does not depend on the files being there.
        if (name.empty() || !std::ifstream(name))
            continue;
        auto list = std::make_unique<CMemVarList>();
        int type = 0;
        // The list moves into m_templates only after a successful load. The edit field is filled
        // in the same step because GetAidFileName and OnCancel later take the file name from it.
        if (m_conf.OpenMemCfg(*list, &m_globals, type, m_editors.idFile, name)) {
            m_templates[static_cast<size_t>(n - 1)] = std::move(list);
            SetDlgItemText(TemplateEdits[n - 1], FromPath(name));
        }
        // A template that does not load leaves the application without one.
        m_conf.TakeMessages();
    }
}

void CMifareKeyDlg::SetupGrid() {
    GridCtrl& g = *m_grid;
    g.SetEditable(true);
    g.SetListMode(false);
    g.SetTrackFocusCell(false);
    g.SetTitleTips(false);
    // One row per sector, with the header in the place of sector 0, so a row number is also the
    // index into the sector table.
    g.SetRowCount(CardSectors);
    g.SetColumnCount(Columns);
    g.SetFixedRowCount(1);
    g.SetFixedColumnCount(0);
    const QColor face = ButtonFace(this);
    // Lines are the button colour darkened by 60 per channel and held at 0: a face of 240 gives
    // 180.
    g.SetGridLineColour(QColor(std::max(face.red() - 0x3C, 0), std::max(face.green() - 0x3C, 0),
                               std::max(face.blue() - 0x3C, 0)));
    g.SetGridLines(true, true);
    // The widths are for the classic dialog font: a header wider than its column widens it, and
    // when the columns then overflow the grid, those with room to spare give it back.
    std::array<int, Columns> widths{}, needed{};
    int total = 0;
    for (int c = 0; c < Columns; ++c) {
        const QString header = Msg(ColumnHeaders[c]);
        // The 12 pixels are spare room beside the text. The same margin is added for the cell
        // texts below, where zeros in ColumnTexts are unused places.
        needed[c] = g.fontMetrics().horizontalAdvance(header) + 12;
        for (int option : ColumnTexts[c])
            if (option > 0)
                needed[c] = std::max(needed[c], g.fontMetrics().horizontalAdvance(Msg(option)) + 12);
        widths[c] = std::max(Units().ScaleX(ColumnWidths[c]), needed[c]);
        total += widths[c];
        g.SetItemText(0, c, header);
        g.SetItemFormat(0, c, Qt::AlignCenter);
    }
    // With a total of 600 and a room of 500, a column of 120 shrinks to 100, or to its needed
    // width if that is larger. Because of that floor the sum may still exceed the room. A grid
    // without a width yet skips the step, as scaling by 0 would leave just the minimum widths.
    const int room = g.viewport()->width();
    if (total > room && room > 0)
        for (int c = 0; c < Columns; ++c)
            widths[c] = std::max(needed[c], widths[c] * room / total);
    for (int c = 0; c < Columns; ++c)
        g.SetColumnWidth(c, widths[c]);
    // Called after the widths are set, since the integer division above can leave a few pixels
    // over.
    g.ExpandLastColumn();
    g.ExpandRowsToFit();
    // Everything starts locked; FillSectorRow opens the tick box and RefreshRow the remaining
    // cells of ticked rows.
    for (int row = 1; row < CardSectors; ++row)
        for (int c = 0; c < Columns; ++c)
            g.SetItemReadOnly(row, c, true);
}

void CMifareKeyDlg::FillSectorRow(int row) {
    GridCtrl& g = *m_grid;
    const CardSector& s = m_context.table[row];
    g.SetItemText(row, ColSector, QString::number(row));
    for (int c = ColSector; c <= ColKeyKind; ++c)
        g.SetItemFormat(row, c, Qt::AlignCenter);
    // A holder sector gets no tick box and stays fully locked, so it cannot be selected for
    // programming. RefreshRow, ReadRow and OnOK test the same state.
    if (s.state == SectorHolder) {
        for (int c = 0; c < Columns; ++c) {
            g.SetItemBkColour(row, c, HolderBack);
            g.SetItemFgColour(row, c, HolderText);
            g.SetItemFormat(row, c, Qt::AlignCenter);
            if (c >= ColWrite)
                g.SetItemText(row, c, QStringLiteral("---"));
        }
        g.SetItemText(row, ColApplication, Msg(MsgHolder));
        // The holder text goes to a single field above the grid; with several holder rows the last
        // one filled stays visible.
        SetDlgItemText(IDC_HOLDER,
                       m_deviceKind == 32 ? Msg(MsgBlankCard) : FromCp1252(s.holderText).trimmed());
        return;
    }
    const QColor face = ButtonFace(this);
    for (int c = 0; c < Columns; ++c)
        g.SetItemBkColour(row, c, face);
    // The application to write starts out equal to the present one, so a row that is merely ticked
    // keeps its application.
    const QString application = FormatAppId(s.applicationId);
    g.SetItemText(row, ColApplication, application);
    g.SetItemText(row, ColWrite, application);
    g.SetCellType(row, ColSector, GridCellType::Check);
    g.SetItemReadOnly(row, ColSector, false); // the box that selects the sector stays clickable
    g.SetCellType(row, ColWrite, GridCellType::Combo);
    g.SetComboOptions(row, ColWrite,
                      {Msg(MsgApplication1), Msg(MsgApplication1 + 1), Msg(MsgApplication1 + 2)}, true);
    g.SetCellType(row, ColKeyKind, GridCellType::Combo);
    g.SetComboOptions(row, ColKeyKind, {Msg(MsgKeyA), Msg(MsgKeyB)}, false);
    // The text set here is what ReadRow later compares with, so it must be one of the two options.
    g.SetItemText(row, ColKeyKind, Msg(m_makerCard ? MsgKeyB : MsgKeyA));
}

// Sets the locks and colours of one row from its tick, the card kind and the input mode. Cell
// texts are not changed, so a sector unticked and ticked again still shows what was typed.
void CMifareKeyDlg::RefreshRow(int row) {
    if (row < 1 || row >= CardSectors || m_context.table[row].state == SectorHolder)
        return;
    GridCtrl& g = *m_grid;
    const QColor face = ButtonFace(this);
    const auto editable = [&](int column, bool enable) {
        g.SetItemReadOnly(row, column, !enable);
        // An invalid QColor stands for no colour of its own, so an editable cell differs from the
        // button-coloured locked ones.
        g.SetItemBkColour(row, column, enable ? QColor() : face);
    };
    if (g.GetCheck(row, ColSector)) {
        // On a maker's card the application can be changed and the key kind stays at B; on other
        // cards the key kind can be chosen and the application stays as read.
        if (m_makerCard)
            editable(ColWrite, true);
        else
            editable(ColKeyKind, true);
        editable(ColKey1, true);
        // In hex mode the first column holds the whole key; in number mode the key is made of two
        // numbers, one per column.
        editable(ColKey2, !IsDlgButtonChecked(IDC_ASCII));
    } else {
        for (int c = ColWrite; c <= ColKey2; ++c)
            editable(c, false);
    }
    g.RedrawRow(row);
}

// Ids without a name appear as plain hex without prefix or leading zeros, so 0x00A1 shows as "a1".
// ParseAppId reads both forms back.
QString CMifareKeyDlg::FormatAppId(uint16_t id) const {
    const int index = ApplicationIndex(id);
    if (index >= 0)
        return Msg(MsgApplication1 + index);
    return QString::number(id, 16);
}

// The result is wider than an id so that -1 can mean unreadable text without clashing with 0xFFFF.
// Empty text is id 0, the sector without an application.
int32_t CMifareKeyDlg::ParseAppId(const QString& text) const {
    if (text.isEmpty())
        return 0;
    for (int i = 0; i < 3; ++i)
        if (text == Msg(MsgApplication1 + i))
            return ApplicationIds[i];
    // At most four hex digits keep the value within 16 bits.
    if (text.size() > 4 || !IsHexDigits(text))
        return -1;
    return static_cast<int32_t>(text.toUInt(nullptr, 16));
}

// Fills the key from its last byte backwards, so short input is right-aligned. "1A2" puts 2 in the
// low half of byte 5, A in its high half and 1 in the low half of byte 4, giving 00 00 00 00 01
// A2. Digits beyond the twelfth from the right are ignored, which also keeps the byte index from
// going below 0.
SectorKey CMifareKeyDlg::KeyFromHex(const QString& text) {
    SectorKey key{};
    int byte = 5;
    bool high = false;
    int used = 0;
    for (qsizetype i = text.size() - 1; i >= 0 && used < 12; --i, ++used) {
        const int digit = QString(text[i]).toInt(nullptr, 16);
        key[static_cast<size_t>(byte)] |= static_cast<uint8_t>(high ? digit << 4 : digit);
        if (high)
            --byte;
        high = !high;
    }
    return key;
}

// The dialog keeps ownership; null means either an id that is not the maker's or an application
// with no template loaded.
CMemVarList* CMifareKeyDlg::GetAidTemplate(uint16_t applicationId) const {
    const int index = ApplicationIndex(applicationId);
    return index < 0 ? nullptr : m_templates[static_cast<size_t>(index)].get();
}

// Hands out each template once per run: the first sector asking gets the pointer, later ones get
// null. OnOK resets the counts before it builds the records.
CMemVarList* CMifareKeyDlg::TakeAidTemplate(uint16_t applicationId) {
    const int index = ApplicationIndex(applicationId);
    // The index test must stand first, as the increment would otherwise reach outside the array.
    if (index < 0 || m_useCount[static_cast<size_t>(index)]++ > 0)
        return nullptr;
    return GetAidTemplate(applicationId);
}

// The name comes from the edit field, which is kept in step with m_templates by LoadAidTemplates
// and OnSetAid.
std::string CMifareKeyDlg::GetAidFileName(uint16_t applicationId) const {
    const int index = ApplicationIndex(applicationId);
    return index < 0 ? std::string() : ToPath(GetDlgItemText(TemplateEdits[index]));
}

int CMifareKeyDlg::EditKeyTemplate(int type, int deviceKind, CMemVarList& list, std::string& fileName,
                                   int page, int checksumOff) {
    return editors::EditKeyTemplate(m_editors, type, deviceKind, list, fileName, page, checksumOff, this);
}

void CMifareKeyDlg::Report() {
    // A message with a number is looked up in the table; a negative number means it brings its own
    // text. Taking the messages also empties the list, so none is shown twice.
    for (const ModelMessage& message : m_conf.TakeMessages())
        Warn(message.number >= 0 ? Msg(message.number) : FromPath(message.text));
}

void CMifareKeyDlg::Warn(const QString& text) {
    m_editors.boxes.MessageBox(this, text, MB_OK | MB_ICONEXCLAMATION);
}

void CMifareKeyDlg::OnSetAid(int application) {
    auto list = std::make_unique<CMemVarList>();
    std::string name;
    int type = 0;
    // The name goes in empty and is expected back from OpenMemCfg, together with the type that
    // selects the editor.
    if (!m_conf.OpenMemCfg(*list, &m_globals, type, m_editors.idFile, name)) {
        Report();
        return;
    }
    // The new template is edited with checksum checks on, as the last argument is 0. Until the
    // editor returns IDOK the previous template and its name stay in force, and the new list is
    // dropped otherwise.
    if (EditKeyTemplate(type, 0, *list, name, TemplatePageArg, 0) != IDOK)
        return;
    const size_t index = static_cast<size_t>(application - 1);
    SetDlgItemText(TemplateEdits[index], FromPath(name));
    // The assignment frees the old list, so the sector records must lose their pointers to it
    // first.
    ForgetTemplate(m_templates[index].get());
    m_templates[index] = std::move(list);
}

// Takes a snapshot of one row as text; parsing and range checks are left to the callers. A holder
// row is never reported as ticked.
CMifareKeyDlg::Row CMifareKeyDlg::ReadRow(int row) const {
    Row r;
    r.holder = m_context.table[row].state == SectorHolder;
    r.ticked = !r.holder && m_grid->GetCheck(row, ColSector);
    r.current = m_grid->GetItemText(row, ColApplication);
    r.write = m_grid->GetItemText(row, ColWrite);
    r.key1 = m_grid->GetItemText(row, ColKey1);
    r.key2 = m_grid->GetItemText(row, ColKey2);
    // Any text other than the one for key A counts as key B.
    r.keyB = m_grid->GetItemText(row, ColKeyKind) != Msg(MsgKeyA);
    return r;
}

bool CMifareKeyDlg::CheckAidTemplate(const CMemVarList* tpl, int application) {
    // A missing template is no error here; ValidateGrid reports it when a ticked row needs it.
    if (!tpl)
        return true;
    int type = 0;
    m_conf.GetKeyType(*tpl, type, nullptr);
    // Messages from reading the type are dropped, so that Report does not show them later in
    // another context.
    m_conf.TakeMessages();
    const QString which = m_editors.Format(MsgTemplateOf, application);
    // Type 18 is refused on every card, so this test stands before the one that depends on the
    // card kind.
    if (type == 18) {
        Warn(Msg(MsgTypeNotAllowed) + "\n" + which);
        return false;
    }
    // Cards other than the maker's take types 1 to 4 alone. If no type was found, type is still 0
    // and is refused here too.
    if (!m_makerCard && (type < 1 || type > 4)) {
        Warn(Msg(MsgTypeNotOnCard) + "\n" + which);
        return false;
    }
    return true;
}

// Checks the whole grid before OnOK changes a single record, stopping at the first problem with
// one warning. Sector sharing is tested first, then each ticked row, then the loaded templates.
bool CMifareKeyDlg::ValidateGrid() {
    std::array<Row, CardSectors> rows;
    for (int row = 1; row < CardSectors; ++row)
        rows[static_cast<size_t>(row)] = ReadRow(row);

    // No more than two sectors carry one of the maker's applications.
    for (int row = 1; row < CardSectors; ++row) {
        const Row& r = rows[static_cast<size_t>(row)];
        if (!r.ticked || !IsMakerName(r.write))
            continue;
        int carriers = 1;
        for (int other = 1; other < CardSectors; ++other) {
            const Row& o = rows[static_cast<size_t>(other)];
            if (other == row || o.holder)
                continue;
            // A ticked sector counts by what it is about to carry, an unticked one by what it
            // carries now. With sectors 1 and 2 holding an application, ticking 3 for it makes
            // three carriers and is refused; ticking 2 as well and giving it another application
            // brings the count back to two.
            if (o.ticked ? o.write == r.write : o.current == r.write)
                ++carriers;
        }
        if (carriers > 2) {
            Warn(m_editors.Format(MsgSharedApplication, ToCp1252(r.write)));
            return false;
        }
    }

    const bool ascii = IsDlgButtonChecked(IDC_ASCII);
    for (int row = 1; row < CardSectors; ++row) {
        const Row& r = rows[static_cast<size_t>(row)];
        if (!r.ticked)
            continue;
        const int32_t id = ParseAppId(r.write);
        if (id < 0) {
            Warn(m_editors.Format(MsgBadApplication, row));
            return false;
        }
        // The key opens the sector whatever its application: a key that the grid cannot hold as
        // typed is refused for every sector, not only for the maker's applications.
        if (ascii) {
            if (r.key1.size() > HexKeyMaxDigits || !IsHexDigits(r.key1)) {
                Warn(m_editors.Format(MsgBadHexKey, row));
                return false;
            }
        } else {
            const long long a = LeadingNumber(r.key1), b = LeadingNumber(r.key2);
            // Each number fills one 16-bit word of the key, so 65535 passes and 65536 is refused.
            // Testing the wide value before the casts in BuildSectorRecord keeps a large number
            // from being cut to a different key.
            if (a < 0 || a > 0xFFFF || b < 0 || b > 0xFFFF) {
                Warn(m_editors.Format(MsgBadNumberKey, row));
                return false;
            }
        }
        const int index = ApplicationIndex(static_cast<uint16_t>(id));
        // A sector of a maker's application takes its key B from the template, so it cannot be
        // built without one.
        if (index >= 0 && !m_templates[static_cast<size_t>(index)]) {
            Warn(m_editors.Format(MsgNoTemplate,
                                  std::string(m_editors.messages.Get(MsgApplication1 + index))));
            return false;
        }
    }

    // Every loaded template is checked, including one that no ticked row uses.
    for (int n = 1; n <= 3; ++n)
        if (!CheckAidTemplate(m_templates[static_cast<size_t>(n - 1)].get(), n))
            return false;
    return true;
}

// Expects a row that has passed ValidateGrid: unreadable application text would turn from -1 into
// 0xFFFF in the cast below.
void CMifareKeyDlg::BuildSectorRecord(int sector, const Row& row) {
    CardSector& s = m_context.table[sector];
    const bool ascii = IsDlgButtonChecked(IDC_ASCII);
    const auto id = static_cast<uint16_t>(ParseAppId(row.write));
    // Clearing the record first drops keys and pointers left from reading or an earlier run;
    // fields not set below keep their defaults.
    s = CardSector{};
    s.sector = static_cast<uint8_t>(sector);
    s.modified = 1;
    s.applicationId = id;
    s.variables = TakeAidTemplate(id);
    const bool makers = ApplicationIndex(id) >= 0;
    s.state = makers ? SectorApplication : SectorFree;

    // The key typed by the user is the one that opens the sector now, so it goes into the previous
    // key of the chosen kind. The target keys further down are the ones meant for the sector
    // afterwards.
    s.keySet = row.keyB ? 1 : 0;
    const SectorKey login = ascii ? KeyFromHex(row.key1.toUpper())
                                  : KeyFromWords(static_cast<uint16_t>(LeadingNumber(row.key1)),
                                                 static_cast<uint16_t>(LeadingNumber(row.key2)));
    (s.keySet ? s.previousKeyB : s.previousKeyA) = KeyDescriptor::Literal(login);

    if (id == 0) {
        s.targetKeyA = s.targetKeyB = KeyDescriptor::Unit('P');
        s.access = ApplicationAccess;
    } else if (makers) {
        // Asks for the template directly instead of using s.variables, which is null in the second
        // sector of the same application although that sector needs the same key.
        const CMemVarList* tpl = GetAidTemplate(id);
        const CMemVar* p2 = tpl ? FindMemVarById(*tpl, 2) : nullptr;
        const CMemVar* p3 = tpl ? FindMemVarById(*tpl, 3) : nullptr;
        // Without a stored key A the target keeps the default of the cleared record.
        if (m_editors.installation && m_editors.installation->mifareKeyA)
            s.targetKeyA = KeyDescriptor::Literal(*m_editors.installation->mifareKeyA);
        // Key B is built from the first values of variables 2 and 3, each cut to 16 bits; a
        // variable the template does not have counts as 0.
        s.targetKeyB = KeyDescriptor::Literal(KeyFromWords(static_cast<uint16_t>(p2 ? p2->GetValue(0) : 0),
                                                           static_cast<uint16_t>(p3 ? p3->GetValue(0) : 0)));
        s.access = ApplicationAccess;
    } else {
        // Ids that are neither 0 nor the maker's get unit key S for both keys, and access bytes of
        // their own.
        s.targetKeyA = s.targetKeyB = KeyDescriptor::Unit('S');
        s.access = ForeignAccess;
    }
    s.loginMask = SectorLoginMask;
}

void CMifareKeyDlg::OnOK() {
    if (!ValidateGrid())
        return;
    // Without the reset, a second press of OK would find the templates already handed out and
    // build records with null variables.
    ResetAidTemplateUse();
    m_context.table[0].keySet = m_deviceKind == 32 ? 0 : 1;
    for (int sector = 1; sector < CardSectors; ++sector) {
        const Row row = ReadRow(sector);
        // Holder records are left exactly as they are. An unticked sector only loses its modified
        // mark and keeps the rest of its record.
        if (row.holder)
            continue;
        if (!row.ticked) {
            m_context.table[sector].modified = 0;
            continue;
        }
        BuildSectorRecord(sector, row);
    }
    if (m_context.programCards) {
        bool ok = false;
        // A count that cannot be read is passed on as 0, and larger values are held within 32
        // bits. The number returned replaces the count in the field, ready for the next run.
        const long long count = GetDlgItemInt(IDC_COUNT, &ok);
        const auto left = m_context.programCards(
            static_cast<int32_t>(std::clamp<long long>(ok ? count : 0, INT32_MIN, INT32_MAX)), this);
        SetDlgItemInt(IDC_COUNT, left);
    }
    // The template files keep the user code their templates hold after the programming.
    for (int sector = 1; sector < CardSectors; ++sector) {
        const CardSector& s = m_context.table[sector];
        if (!s.variables)
            continue;
        // Variable 18 is read only now because programming may have changed it in the template.
        // Records without variables, such as the second sector of an application, are skipped.
        if (const CMemVar* userCode = FindMemVarById(*s.variables, 18)) {
            m_conf.SetCfgCheckVar(GetAidFileName(s.applicationId), m_editors.idFile,
                                  static_cast<uint16_t>(userCode->GetValue(0)));
            Report();
        }
    }
}

// Cancel is also the way the settings are kept: the count, the user code option and the template
// names are stored before the dialog ends.
void CMifareKeyDlg::OnCancel() {
    bool ok = false;
    const long long count = GetDlgItemInt(IDC_COUNT, &ok);
    m_context.settings.numOfMifareKey =
        ok ? static_cast<int32_t>(std::clamp<long long>(count, INT32_MIN, INT32_MAX)) : 0;
    m_context.settings.userCode = IsDlgButtonChecked(IDC_USERCODE);
    // Must run while the edit fields still exist; an empty field clears the stored name, so that
    // application starts without a template next time.
    for (int n = 1; n <= 3; ++n)
        TemplateSetting(n) = ToPath(GetDlgItemText(TemplateEdits[n - 1]));
    for (auto& tpl : m_templates) {
        // The table's pointers are cleared before the template is freed, the same order as in the
        // destructor, which then finds nothing left to forget.
        ForgetTemplate(tpl.get());
        tpl.reset();
    }
    EndDialog(IDCANCEL);
}

} // namespace kestrix::editors
