/*
 * Draws one value per selection as bar charts, green where IsGoodRotation accepts the value and
 * red elsewhere. Run computes the values on a worker thread and writes them to the result file,
 * while LoadResult reads them back with the page last shown; both end in ShowPage, which renders
 * one page into a picture and stores its number. Printing doesn't reuse that picture: DrawPageBody
 * builds charts from the same m_values with its own grouping of bars.
 */
#include "morvello/reports/panes/CDataProdRotIxDlg.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "morvello/reports/panes/ChartPrinting.h"
#include "morvello/reports/panes/ReportCharts.h"
#include "morvello/reports/panes/ReportWindow.h"
#include "platform/core/CheckedFormat.h"
#include "platform/ui/UiText.h"
#include "platform/ui/WaitCursor.h"

namespace morvello {

using platform::ui::FromCp1252;
using platform::ui::ToCp1252;

namespace {

// Labels stop at kSelections even when count reaches further; first 20 with count 20 gives "20" to
// "39".
QStringList SelectionLabels(int first, int count) {
    QStringList labels;
    for (int s = first; s < first + count && s < kSelections; ++s) {
        labels << QString::asprintf("%02d", s);
    }
    return labels;
}

QLabel* Square(QWidget* parent, QColor colour, QRect at) {
    auto* square = new QLabel(parent);
    square->setGeometry(at);
    // Without the automatic fill the palette's Window colour would not be painted; WindowText
    // colours the box frame.
    square->setAutoFillBackground(true);
    square->setFrameShape(QFrame::Box);
    QPalette p = square->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, Qt::black);
    square->setPalette(p);
    return square;
}

} // namespace

QColor CDataProdRotIxDlg::ScreenColour(double index) {
    return IsGoodRotation(index) ? QColor(0x00, 0xFF, 0x00) : QColor(0xFF, 0x00, 0x00);
}

CDataProdRotIxDlg::CDataProdRotIxDlg(ReportWindow& window, QWidget* parent) : CDataDlg(window, 3, parent) {
    List()->hide();
    m_picture = new QLabel(this);
    m_picture->setGeometry(2, 2, 515, 380);
    m_picture->hide();
    AddControl(IDC_PICTURE, m_picture);
    // The picture ends above y 382, so the legend and the page controls start just below it.
    const int y = 390;
    AddControl(IDC_LEGEND_GOOD, Square(this, QColor(0x00, 0xFF, 0x00), QRect(4, y, 20, 16)));
    AddControl(IDC_LEGEND_POOR, Square(this, QColor(0xFF, 0x00, 0x00), QRect(4, y + 22, 20, 16)));
    auto* good = new QLabel(this);
    good->setGeometry(30, y, 230, 18);
    AddControl(IDC_GOOD_TEXT, good);
    auto* poor = new QLabel(this);
    poor->setGeometry(30, y + 22, 230, 18);
    AddControl(IDC_POOR_TEXT, poor);
    auto* pageText = new QLabel(this);
    pageText->setGeometry(340, y - 4, 110, 18);
    AddControl(IDC_PAGE_TEXT, pageText);
    const struct {
        int id;
        const char* text;
        int x;
        int tip;
    } buttons[] = {{IDC_FIRST, "| <", 340, 237},
                   {IDC_PREVIOUS, "<<", 385, 238},
                   {IDC_NEXT, ">>", 430, 239},
                   {IDC_LAST, ">|", 475, 240}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setGeometry(b.x, y + 18, 42, 22);
        AddControl(b.id, button);
    }
    OnCommand(IDC_FIRST, [this] { GoTo(1); });
    OnCommand(IDC_PREVIOUS, [this] { GoTo(m_page - 1); });
    OnCommand(IDC_NEXT, [this] { GoTo(m_page + 1); });
    OnCommand(IDC_LAST, [this] { GoTo(kRotationPages); });
    // The lambda outlives the constructor, so it takes the button table by value.
    SetToolTipLookup([this, buttons](int id) -> QString {
        for (const auto& b : buttons) {
            if (b.id == id) {
                return Msg(b.tip);
            }
        }
        return {};
    });
    UpdatePageControls(true);
}

// Ignoring the current page saves a new rendering and a file write. Run and LoadResult call
// ShowPage directly, because their values may have changed while the page number has not.
void CDataProdRotIxDlg::GoTo(int page) {
    if (page < 1 || page > kRotationPages || page == m_page) {
        return;
    }
    m_page = page;
    ShowPage(page);
}

void CDataProdRotIxDlg::Run() {
    CDataDlg::Run();
    // The expected lives are read from the window here, on the GUI thread, and the worker gets a
    // copy.
    std::array<double, kSelections> lives{};
    for (int s = 0; s < kSelections; ++s) {
        lives[s] = Window().ExpectedLife(s);
    }
    m_picture->hide();
    UpdatePageControls(true);
    // The worker fills this shared buffer instead of m_values, so a failed or stopped run leaves
    // the pane's values as they were.
    auto values = std::make_shared<decltype(m_values)>();
    StartRun(
        [criteria = Criteria(), lives, values](CAuditDatabase& database, const std::atomic<bool>& /*stop*/) {
            auto result = RunProdRotIxReport(database, criteria, lives);
            if (result) {
                *values = *result;
            }
            return result.has_value();
        },
        [this, values] {
            m_values = *values;
            // Written before ShowPage, which stores the page under the same path and reports the
            // error kept here. errno is read at once, before another call can change it.
            const bool written = WriteRotationValues(ResultPath(), m_values);
            m_valuesError = written ? 0 : errno;
            m_page = 1;
            ShowPage(1);
        });
}

bool CDataProdRotIxDlg::LoadResult() {
    m_values = ReadRotationValues(ResultPath());
    // Forgets a write error of an earlier run, which ShowPage would otherwise report for these
    // values.
    m_valuesError = 0;
    m_page = ReadRotationPage(ResultPath());
    ShowPage(m_page);
    return true;
}

void CDataProdRotIxDlg::Clear() {
    CDataDlg::Clear();
    // Set before UpdatePageControls, which derives the button states from m_page.
    m_page = 1;
    UpdatePageControls(true);
    m_picture->hide();
}

void CDataProdRotIxDlg::UpdateTexts() {
    SetDlgItemMsg(IDC_GOOD_TEXT, 88);
    SetDlgItemMsg(IDC_POOR_TEXT, 89);
    CDataDlg::UpdateTexts();
}

QString CDataProdRotIxDlg::Title() const {
    const CriteriaBlock& c = const_cast<CDataProdRotIxDlg*>(this)->Criteria();
    return Msg(49) + QStringLiteral(" - ") +
           (c.useMachine == 1 ? Msg(80) + QLatin1Char(' ') + FromCp1252(c.machine)
                              : Msg(109) + QLatin1Char(' ') + FromCp1252(c.location));
}

void CDataProdRotIxDlg::ShowPage(int page) {
    page = std::clamp(page, 1, kRotationPages);
    // Page 1 starts at selection 0, page 2 at kBarsPerPage. The loop below has no check against
    // kSelections, so the pages together must not cover more selections than m_values holds.
    const int first = (page - 1) * kBarsPerPage;
    platform::ui::BarChartContent content =
        ScreenChartSpec(QSize(515, 380), QRect(60, 60, 395, 260), Title(), Msg(50), Msg(51));
    for (int s = first; s < first + kBarsPerPage; ++s) {
        content.values.push_back(m_values[s]);
        content.barColours.push_back(ScreenColour(m_values[s]));
    }
    content.labels = SelectionLabels(first, kBarsPerPage);
    m_picture->setPixmap(QPixmap::fromImage(platform::ui::RenderBarChart(content)));
    // The buttons follow m_page, not the page argument, so callers set m_page first.
    UpdatePageControls(false);
    SetDlgItemText(IDC_PAGE_TEXT, FromCp1252(platform::FormatText(ToCp1252(Msg(52)), page, kRotationPages)));
    m_picture->show();
    // The page shown is kept with the values (one failure told for both).
    const bool written = WriteRotationPage(ResultPath(), page);
    // An error from writing the values takes precedence over the page's own result. It is passed
    // again at each page turn until Run or LoadResult replaces it.
    Window().NoteFileWrite(ResultPath(), m_valuesError != 0 ? m_valuesError : written ? 0 : errno);
}

// With a single page the four buttons stay hidden while the legend and page text still show. On
// page 1 First and Previous are disabled, on the last page Next and Last.
void CDataProdRotIxDlg::UpdatePageControls(bool hide) {
    for (int id : {IDC_FIRST, IDC_PREVIOUS, IDC_NEXT, IDC_LAST}) {
        ShowItem(id, !hide && kRotationPages > 1);
    }
    for (int id : {IDC_LEGEND_GOOD, IDC_LEGEND_POOR, IDC_GOOD_TEXT, IDC_POOR_TEXT, IDC_PAGE_TEXT}) {
        ShowItem(id, !hide);
    }
    EnableItem(IDC_FIRST, m_page > 1);
    EnableItem(IDC_PREVIOUS, m_page > 1);
    EnableItem(IDC_NEXT, m_page < kRotationPages);
    EnableItem(IDC_LAST, m_page < kRotationPages);
}

QImage CDataProdRotIxDlg::ChartImage() const {
    // isHidden tells only whether the picture itself was hidden, so a chart in a pane that is not
    // on screen still gives its image. With no chart shown the image is null.
    return m_picture->isHidden() ? QImage() : m_picture->pixmap().toImage();
}

int CDataProdRotIxDlg::FirstPageBlockHeight() const {
    // The criteria box (three rows) and the caption below it.
    const int y = ResolutionY();
    // Each term is rounded down by itself, as in DrawCriteriaBox, so the two agree: at 600 dpi,
    // 348 + 41 + 116 + 41 gives 546 pixels.
    return 3 * (7 * y / 36) + 5 * y / 72 + 7 * y / 36 + 5 * y / 72;
}

void CDataProdRotIxDlg::DrawCriteriaBox(QPainter& painter, int top) {
    const CriteriaBlock& c = Criteria();
    DrawChartCriteria(painter, top, PageRect(), ResolutionX(), ResolutionY(), Font(kCellFont),
                      Font(kValueFont), {25, 25},
                      {{Msg(275), ChartPeriodText(c)},
                       {Msg(276), FromCp1252(c.location).toUpper()},
                       {Msg(46), c.useMachine == 1 ? FromCp1252(c.machine) : Msg(278)}});
    const int y = ResolutionY();
    // The caption starts below the three rows and a gap, 348 + 41 = 389 pixels under top at 600
    // dpi.
    DrawChartCaption(painter, top + 3 * (7 * y / 36) + 5 * y / 72, ResolutionX(), y, PageRect().right() + 1,
                     Font(kCellFont), Msg(283));
}

void CDataProdRotIxDlg::DrawPageBody(QPainter& painter, int top, int pageNumber) {
    const int x = ResolutionX();
    const int y = ResolutionY();
    // QRect::right() is the last pixel inside the page, hence the added 1.
    const int r = PageRect().right() + 1;
    const bool portrait = PageRect().height() > PageRect().width();
    std::vector<std::pair<int, int>> charts; // first selection, bars
    if (portrait) {
        // Two charts of 20 bars a page: page 1 takes charts 0 and 1, and page 3 takes only chart
        // 4, selections 80 to 99, as chart 5 is dropped.
        for (int c : {2 * pageNumber - 2, 2 * pageNumber - 1}) {
            if (c < 5) {
                charts.push_back({20 * c, 20});
            }
        }
    } else {
        // One chart a page, starting at 0, 33 and 66; the third takes 34 bars, so that selection
        // 99 is included.
        charts.push_back({33 * (pageNumber - 1), pageNumber == 3 ? 34 : 33});
    }
    const int height = 145 * y / 36;
    for (const auto& [first, count] : charts) {
        platform::ui::BarChartContent content =
            PrintChartSpec(x, y, r - x / 3, height, height - 5 * y / 8, Msg(50), Msg(51));
        for (int s = first; s < first + count && s < kSelections; ++s) {
            content.values.push_back(m_values[s]);
            // The same test as on screen but with a darker red, which the legend below has to
            // match (0x7F is 127).
            content.barColours.push_back(IsGoodRotation(m_values[s]) ? QColor(0x00, 0xFF, 0x00)
                                                                     : QColor(0x7F, 0x00, 0x00));
        }
        content.labels = SelectionLabels(first, count);
        // The scale follows the tallest bar of this chart alone, so charts of one report can
        // differ in scale. max_element is dereferenced, so a chart needs at least one bar.
        content.scale = platform::ui::LinearScaleFor(
            *std::max_element(content.values.begin(), content.values.end()), RotationTicks());
        DrawPrintedChart(painter, QRect(x / 6, top, r - x / 3, height - y / 36), content);
        // Moves past the chart and a gap; after the last chart, top is where the legend goes.
        top += 5 * y / 36 + height;
    }
    // The legend.
    painter.save();
    painter.setFont(Font(kCellFont));
    painter.setPen(Qt::black);
    const struct {
        int left;
        QColor colour;
        int msg;
    } legend[] = {{x / 6, QColor(127, 0, 0), 89}, {10 * x / 3, QColor(0, 255, 0), 88}};
    for (const auto& l : legend) {
        const QRect square(QPoint(l.left, top), QPoint(l.left + x / 6, top + y / 6));
        painter.setBrush(QColor(0xE6, 0xE6, 0xE6));
        painter.drawRect(square);
        // The colour is inset by two pixels on each side, which leaves the outline visible around
        // it.
        painter.fillRect(square.adjusted(2, 2, -2, -2), l.colour);
        const QRect text(QPoint(l.left + x / 4, top), QPoint(l.left + x / 4 + 3 * x, top + y / 6));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Msg(l.msg));
    }
    painter.restore();
}

} // namespace morvello
