/*
 * Shows product consumption as a bar chart in place of the list. Run computes the values on a
 * worker, then stores them in the result file and draws them, while LoadResult draws from that
 * file. FillLabels sets the labels and the bar count from the period in the criteria, so it runs
 * before each drawing to keep labels, count and values in step. Printing builds its own chart,
 * sized for the page.
 */
#include "morvello/reports/panes/CDataConsProductDlg.h"

#include <QLabel>
#include <QPainter>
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

// The base class creates the list, which is only hidden here. The label belongs to the pane as its
// Qt child and stays hidden until ShowChart has a picture for it.
CDataConsProductDlg::CDataConsProductDlg(ReportWindow& window, QWidget* parent)
    : CDataDlg(window, 5, parent) {
    List()->hide();
    m_picture = new QLabel(this);
    m_picture->setGeometry(2, 2, 750, 380);
    m_picture->hide();
    AddControl(IDC_PICTURE, m_picture);
}

int CDataConsProductDlg::FillLabels() {
    m_labels.clear();
    const int count = ConsumptionBarCount(Criteria().period);
    for (int i = 0; i < count; ++i) {
        // Hour bars are named by their span, bar 8 as 08-09; other bars take consecutive messages,
        // bar 0 message 99 and bar 2 message 101.
        const QString label = count == kHourBars ? QString::asprintf("%02d-%02d", i, i + 1) : Msg(99 + i);
        // Labels end after 31 bytes; Cp1252 has one byte per character, so the cut splits none.
        m_labels << FromCp1252(ToCp1252(label).substr(0, 31));
    }
    return count;
}

void CDataConsProductDlg::Run() {
    CDataDlg::Run();
    m_picture->hide();
    // The worker writes here and not to m_values, which stays with the pane until the second
    // function copies the finished values. Both functions share ownership of the block.
    auto values = std::make_shared<ConsumptionValues>();
    StartRun(
        [criteria = Criteria(), values](CAuditDatabase& database, const std::atomic<bool>& /*stop*/) {
            auto result = RunConsProductReport(database, criteria);
            if (result) {
                *values = *result;
            }
            return result.has_value();
        },
        [this, values] {
            m_values = *values;
            const bool written = WriteConsumptionValues(ResultPath(), m_values);
            // errno is taken right after the write, before the drawing calls below can change it.
            const int error = written ? 0 : errno;
            ShowChart(FillLabels());
            Window().NoteFileWrite(ResultPath(), error);
        });
}

bool CDataConsProductDlg::LoadResult() {
    // The period decides how many values are read, so the count comes first.
    const int count = FillLabels();
    m_values = ReadConsumptionValues(ResultPath(), count);
    ShowChart(count);
    return true;
}

void CDataConsProductDlg::Clear() {
    CDataDlg::Clear();
    m_picture->hide();
}

QString CDataConsProductDlg::Title() const {
    const CriteriaBlock& c = const_cast<CDataConsProductDlg*>(this)->Criteria();
    // The product is a byte string, so message 97 is turned into Cp1252 for formatting and the
    // result is turned back.
    QString title =
        c.useProduct == 1 ? FromCp1252(platform::FormatText(ToCp1252(Msg(97)), c.product.c_str())) : Msg(98);
    title += QStringLiteral(" - ");
    // A chosen machine takes the place of the location in the title.
    title += c.useMachine == 1 ? Msg(80) + QLatin1Char(' ') + FromCp1252(c.machine)
                               : Msg(109) + QLatin1Char(' ') + FromCp1252(c.location);
    return title;
}

void CDataConsProductDlg::ShowChart(int count) {
    // The image has the size of the label set in the constructor. The inner rectangle leaves 60 on
    // each side: 60 + 630 = 690 of 750, and 60 + 260 = 320 of 380.
    platform::ui::BarChartContent content = ScreenChartSpec(QSize(750, 380), QRect(60, 60, 630, 260), Title(),
                                                            Msg(106), Msg(count == kHourBars ? 107 : 280));
    // Only the first count values belong to the period; count must not exceed the size of
    // m_values.
    content.values.assign(m_values.begin(), m_values.begin() + count);
    content.labels = m_labels;
    content.barColour = QColor(0x00, 0x80, 0x00);
    content.gradientTo = Qt::white;
    content.labelAngle = count == kHourBars ? 90 : 0;
    m_picture->setPixmap(QPixmap::fromImage(platform::ui::RenderBarChart(content)));
    m_picture->show();
}

QImage CDataConsProductDlg::ChartImage() const {
    // isHidden tells whether the label itself was hidden, so a chart is still returned while the
    // pane around it is off the screen.
    return m_picture->isHidden() ? QImage() : m_picture->pixmap().toImage();
}

int CDataConsProductDlg::FirstPageBlockHeight() const {
    // Two criteria rows and a gap: a resolution of 600 gives 2 * 116 + 41 = 273.
    return 2 * (7 * ResolutionY() / 36) + 5 * ResolutionY() / 72;
}

void CDataConsProductDlg::DrawCriteriaBox(QPainter& painter, int top) {
    const CriteriaBlock& c = Criteria();
    // The widths add up to 100, the empty third cell being the gap between the two pairs.
    DrawChartCriteria(
        painter, top, PageRect(), ResolutionX(), ResolutionY(), Font(kCellFont), Font(kValueFont),
        {25, 25, 1, 25, 24},
        {{Msg(275), ChartPeriodText(c), {}, Msg(46), c.useMachine == 1 ? FromCp1252(c.machine) : Msg(278)},
         {Msg(276),
          FromCp1252(c.location).toUpper(),
          {},
          Msg(277),
          c.useProduct == 1 ? FromCp1252(c.product) : Msg(279)}});
}

void CDataConsProductDlg::DrawPageBody(QPainter& painter, int top, int /*pageNumber*/) {
    const int x = ResolutionX();
    const int y = ResolutionY();
    const int r = PageRect().right() + 1;
    // The printout shows the stored result, not the screen; a result that could not be stored
    // prints as it shows.
    const int count = FillLabels();
    const ConsumptionValues values =
        Window().FileUnwritten(ResultPath()) ? m_values : ReadConsumptionValues(ResultPath(), count);
    top = DrawChartCaption(painter, top, x, y, r, Font(kCellFont), Msg(283));
    // At a resolution of 600 the height is 2500, the argument after it 2500 - 375 = 2125, and the
    // rectangle drawn into 2500 - 16 = 2484 high.
    const int height = 25 * y / 6;
    platform::ui::BarChartContent content = PrintChartSpec(x, y, r - x / 3, height, height - 5 * y / 8,
                                                           Msg(106), Msg(count == kHourBars ? 107 : 280));
    content.values.assign(values.begin(), values.begin() + count);
    content.labels = m_labels;
    content.barColour = QColor(0x00, 0x80, 0x00);
    content.labelAngle = count == kHourBars ? 90 : 0;
    // The scale follows the largest bar. The result of max_element is dereferenced, so there must
    // be at least one value.
    content.scale = platform::ui::LinearScaleFor(
        *std::max_element(content.values.begin(), content.values.end()), ConsumptionTicks());
    DrawPrintedChart(painter, QRect(x / 6, top, r - x / 3, height - y / 36), content);
}

} // namespace morvello
