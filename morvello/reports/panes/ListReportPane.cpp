/*
 * Runs a list report in the background, stores its result and shows it as a sorted table with
 * summary boxes and a title. Run computes the lines and Reload reads them from the result file;
 * both fill a Tally apart from the pane, and ShowTally then moves its rows and totals in. Until
 * then the worker's closures use copies of the sort order and path instead of the pane's state.
 * Derived reports supply the computation, the tally and the summary, while the helpers at the end
 * format values and draw the printed cells.
 */
#include "morvello/reports/panes/ListReportPane.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTableView>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

#include "auditshared/AuditFormat.h"
#include "morvello/database/OperationType.h"
#include "morvello/reports/panes/ReportWindow.h"
#include "platform/ui/UiText.h"

namespace morvello {

namespace {

constexpr int kBoxWidth = 90;
constexpr int kLabelWidth = 150;
constexpr int kLineHeight = 22;

// The lines of a file (its LFs, and a last line without one); 0 when it cannot be read.
std::size_t CountLines(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return 0;
    }
    std::vector<char> buffer(1 << 20);
    std::size_t lines = 0;
    // Starting with a line feed makes an empty file count 0. "a", LF, "b" counts one LF plus the
    // open last line, 2; with a final LF it is 2 as well.
    char last = '\n';
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        lines += static_cast<std::size_t>(std::count(buffer.data(), buffer.data() + got, '\n'));
        last = buffer[got - 1];
    }
    std::fclose(file);
    return lines + (last != '\n' ? 1 : 0);
}

} // namespace

ListReportPane::ListReportPane(ReportWindow& window, int report, std::vector<SummaryBox> boxes,
                               QWidget* parent)
    : CDataDlg(window, report, parent), m_boxes(std::move(boxes)) {
    m_title = new QLabel(this);
    m_title->setFont(window.TitleFont());
    m_title->setGeometry(4, 2, 700, kLineHeight + 4);
    AddControl(IDC_TITLE, m_title);
    // The summary boxes in columns of three, below the title.
    const int rowsPerColumn = 3;
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        const int column = static_cast<int>(i) / rowsPerColumn;
        const int row = static_cast<int>(i) % rowsPerColumn;
        // Box 4 of the list, for example, lands in column 1, row 1: x = 4 + 252 = 256 and y = 30 +
        // 24 = 54.
        const int x = 4 + column * (kLabelWidth + kBoxWidth + 12);
        const int y = kLineHeight + 8 + row * (kLineHeight + 2);
        auto* label = new QLabel(this);
        label->setGeometry(x, y, kLabelWidth, kLineHeight);
        AddControl(m_boxes[i].labelId, label);
        auto* box = new QLineEdit(this);
        box->setReadOnly(true);
        box->setAlignment(Qt::AlignRight);
        box->setFont(window.TitleFont());
        box->setGeometry(x + kLabelWidth, y, kBoxWidth, kLineHeight);
        AddControl(m_boxes[i].id, box);
    }
    // The first column is the tallest, so its rows decide where the table starts: with seven boxes
    // that is 3 rows and y = 22 + 10 + 72 = 104.
    const int rows = m_boxes.empty() ? 0 : std::min<int>(rowsPerColumn, static_cast<int>(m_boxes.size()));
    List()->move(0, kLineHeight + 10 + rows * (kLineHeight + 2));
    // The formatter captures this pane, so the destructor has to take it out of the row model
    // again.
    Rows().SetFormatter([this](CellFormat format, std::int32_t value) { return CellText(format, value); });
    SetToolTipLookup([this](int id) -> QString {
        for (const SummaryBox& b : m_boxes) {
            if (b.id == id && b.tipMsg != 0) {
                return Msg(b.tipMsg);
            }
        }
        return {};
    });
}

ListReportPane::~ListReportPane() {
    // A run's closing step uses this pane and its virtual methods, so the run is stopped here,
    // before the members of this class go.
    StopRun();
    Rows().SetFormatter({});
}

void ListReportPane::Run() {
    StopRun();
    CDataDlg::Run();
    // The worker makes the rows, the totals and the result file in a tally of its own: the pane
    // takes them when the run hands them over.
    std::shared_ptr<Tally> tally = NewTally();
    // Read here and passed by value, so that the worker sorts by the order in force at the start
    // and ShowTally names that same order to the model.
    const int orderBy = State().orderBy;
    const int orderMode = State().orderMode;
    const std::string resultPath = ResultPath();
    // Why the result could not be stored (errno), told with the rows shown; 0 when it was.
    auto writeError = std::make_shared<int>(0);
    // The first function is the work and the second shows its outcome. The tally and the error
    // number are shared pointers because both functions hold them.
    StartRun(
        [compute = ComputeLines(), tally, orderBy, orderMode, resultPath,
         writeError](CAuditDatabase& database, const std::atomic<bool>& stop) {
            // The rows are listed and written as the computation makes them. Written under
            // another name and renamed when whole: a stopped or failed run leaves the stored result
            // as it was (and the pane's totals are made again from what it shows then). The
            // temporary file is named and locked as the settings' are, so that the start of the
            // program removes the one a killed run left (platform::RemoveStaleTemporariesIn).
            const std::filesystem::path target(resultPath);
            // The temporary file lies in the result's own directory, so the rename stays within
            // one file system and replaces the old result in one step. mkstemp overwrites the six
            // X characters in place, which is why the string is not const.
            std::string temp = (target.parent_path() / ("." + target.filename().string() + ".tmp" +
                                                        std::to_string(::getpid()) + "-XXXXXX"))
                                   .string();
            const int fd = ::mkstemp(temp.data());
            *writeError = fd < 0 ? errno : 0;
            // Without its temporary file the result is not stored: the one stored stays.
            std::optional<ResultFileWriter> writer;
            if (fd >= 0) {
                ::flock(fd, LOCK_EX | LOCK_NB);
                // The writer opens the file by its name. The descriptor from mkstemp stays open to
                // hold the lock and is closed only after the file has been renamed or removed.
                writer.emplace(temp);
            }
            // After a stop the sink drops further lines, but it has no way to tell the computation
            // to end.
            const bool computed = compute(database, [&](ResultLine&& line) {
                if (!stop) {
                    tally->AddLine(line);
                    if (writer) {
                        writer->Write(line);
                    }
                }
            });
            bool written = false;
            if (writer) {
                // Closing comes before the rename and its outcome counts, so a result that could
                // not be written in full does not replace the stored one.
                written = writer->Close();
                *writeError = written ? 0 : writer->Error();
            }
            if (fd >= 0) {
                // Only a run that was computed, not stopped and fully written is renamed. In the
                // other cases, a failed rename among them, the temporary file is removed and the
                // stored result stays.
                if (computed && !stop && written && std::rename(temp.c_str(), resultPath.c_str()) != 0) {
                    written = false;
                    *writeError = errno;
                }
                if (!computed || stop || !written) {
                    std::remove(temp.c_str());
                }
                ::close(fd);
            }
            if (!computed || stop) {
                return computed;
            }
            // The file has already been written in the order of the computation; sorting touches
            // only the rows in memory, which is why Reload sorts as well.
            tally->Rows().Sort(orderBy, orderMode);
            tally->Rows().ShrinkToFit();
            return true;
        },
        [this, tally, orderBy, orderMode, resultPath, writeError] {
            ShowTally(*tally, orderBy, orderMode);
            // The rows show; a result not stored is told (the next start would not show it).
            Window().NoteFileWrite(resultPath, *writeError);
        });
}

// The default for reports whose Compute returns the whole list at once: it passes the finished
// lines to the sink one by one. A report that can produce its lines singly overrides this, so that
// the full list need not be held beside the rows.
ListReportPane::LineComputation ListReportPane::ComputeLines() const {
    return [compute = Compute()](CAuditDatabase& database, const ReportLineSink& sink) {
        auto lines = compute(database);
        // No list means that the computation failed; an empty list is a valid result without rows.
        if (!lines) {
            return false;
        }
        for (ResultLine& line : *lines) {
            sink(std::move(line));
        }
        return true;
    };
}

void ListReportPane::Reload() {
    StopRun();
    std::shared_ptr<Tally> tally = NewTally();
    const int orderBy = State().orderBy;
    const int orderMode = State().orderMode;
    StartLoad(
        [tally, path = ResultPath(), fields = FieldCount(), orderBy,
         orderMode](const std::atomic<bool>& stop) {
            // Room for as many rows as the file has lines, made at once: a list grown row by row
            // holds more room than its rows while it grows.
            tally->Rows().Reserve(CountLines(path));
            // Returning false from the callback after a stop asks the reader to end early. The
            // lines go through the same AddLine as in a run, so rows and totals come out alike.
            const bool read = ReadResultFile(path, fields, [&tally, &stop](const ResultLine& line) {
                tally->AddLine(line);
                return !stop;
            });
            if (read && !stop) {
                tally->Rows().Sort(orderBy, orderMode);
                tally->Rows().ShrinkToFit();
            }
            return read;
        },
        [this, tally, orderBy, orderMode] { ShowTally(*tally, orderBy, orderMode); });
}

// The order matters: UpdateSummary reads the totals that TakeTotals has stored, and the columns
// can be fitted only once the new rows are in. The rows are moved out, so the tally must not be
// used for them afterwards.
void ListReportPane::ShowTally(Tally& tally, int orderBy, int orderMode) {
    TakeTotals(tally);
    Rows().TakeSortedRows(std::move(tally.Rows()), orderBy, orderMode);
    ShowSortArrow();
    FitColumns();
    UpdateSummary();
}

void ListReportPane::ClearSummary() {
    for (const SummaryBox& b : m_boxes) {
        SetDlgItemText(b.id, QString());
    }
}

// Makes the texts again from the rows and totals already held, without a run or a read of the
// file.
void ListReportPane::ShowTextsAgain() {
    Rows().UpdateCellTexts();
    FitColumns();
    UpdateSummary();
}

void ListReportPane::UpdateTexts() {
    // The lookup comes first, because the labels below are set by message number.
    SetTextLookup(Window().Texts());
    for (const SummaryBox& b : m_boxes) {
        SetDlgItemMsg(b.labelId, b.labelMsg);
    }
    CDataDlg::UpdateTexts();
}

// Adds one row from cells that hold a number and, optionally, a CP1252 text. A text of plain ASCII
// is the same in UTF-8 and is passed as it is; any other is converted first, as with the byte
// 0xE9, which becomes the two bytes C3 A9.
void ListReportPane::Tally::AddListRow(std::initializer_list<ListCell> cells, int sequence, int image) {
    constexpr size_t kMaxCells = 16;
    std::array<StoredCell, kMaxCells> stored{};
    // Keeps the converted bytes alive until the row has been added, since a stored cell is given
    // only a view of them.
    std::array<QByteArray, kMaxCells> converted;
    size_t n = 0;
    for (const ListCell& cell : cells) {
        // Cells beyond the sixteenth are dropped, so a report with more columns needs a larger
        // kMaxCells.
        if (n == kMaxCells) {
            break;
        }
        if (cell.text == nullptr) {
            stored[n] = StoredCell(cell.value);
        } else if (std::all_of(cell.text->begin(), cell.text->end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            stored[n] = StoredCell(cell.value, *cell.text);
        } else {
            converted[n] = Text(*cell.text).toUtf8();
            stored[n] =
                StoredCell(cell.value, std::string_view(converted[n].constData(), converted[n].size()));
        }
        ++n;
    }
    m_rows.Add(std::span<const StoredCell>(stored.data(), n), sequence, image);
}

void ListReportPane::Tally::AddListRow(QStringList texts, std::vector<std::int32_t> keys, int sequence,
                                       int image) {
    ReportRow row;
    row.texts = std::move(texts);
    row.keys.keys = std::move(keys);
    row.keys.sequence = sequence;
    row.image = image;
    ReportRowModel::AddRow(m_rows, row);
}

void ListReportPane::SetTitle(const QString& text) {
    // A non-empty heading from NoResultHeading takes the place of the report's own title.
    const QString why = NoResultHeading();
    m_title->setText(why.isEmpty() ? text : why);
}

void ListReportPane::SetBox(int id, const QString& text) {
    SetDlgItemText(id, text);
    // A box shows its whole text ("Mixed types" where no total can be given).
    if (auto* box = Item<QLineEdit>(id)) {
        const int needed = box->fontMetrics().horizontalAdvance(text) + 14;
        // The 14 pixels leave room around the text. A text 100 wide gives a box of 114, one 60
        // wide gives the usual 90, so a widened box shrinks again with its next text.
        box->resize(std::max(kBoxWidth, needed), box->height());
    }
}

QString ListReportPane::BoxText(int id) const {
    return GetDlgItemText(id);
}

QString ListReportPane::TitleText() const {
    return m_title->text();
}

QString ListReportPane::CellText(CellFormat format, std::int32_t value) const {
    switch (format) {
    case CellFormat::Time:
        return TimeText(value);
    case CellFormat::Amount:
        return Amount(value);
    case CellFormat::Difference:
        // A difference of zero shows as an empty cell, so that only the rows with a real
        // difference stand out.
        return value != 0 ? SignedAmount(value) : QString();
    case CellFormat::OperationType:
        return TypeName(value);
    case CellFormat::Text:
    case CellFormat::Number:
        break;
    }
    return QString::number(value);
}

QString ListReportPane::TimeText(long long deviceSeconds) const {
    const std::time_t t = static_cast<std::time_t>(deviceSeconds);
    std::tm tm{};
    // The seconds are split up without a time zone shift, so 0 gives 01/01/1970 00:00:00
    // everywhere. PeriodText differs: it shows its dates in local time.
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &tm);
    return QString::fromLatin1(text);
}

QString ListReportPane::Amount(int value) const {
    return QString::fromStdString(FormatFixed(value, Window().Decimals()));
}

QString ListReportPane::SignedAmount(int value) const {
    return QString::fromStdString(FormatFixedSigned(value, Window().Decimals()));
}

QString ListReportPane::TypeName(int type) const {
    const int msg = OperationTypeMessage(type);
    // A type without a message gives an empty text.
    return msg < 0 ? QString() : Msg(msg);
}

QString ListReportPane::PeriodText() const {
    auto date = [](int t) {
        const std::time_t time = t;
        std::tm tm{};
        localtime_r(&time, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%d/%m/%y", &tm);
        return QString::fromLatin1(text);
    };
    return date(const_cast<ListReportPane*>(this)->Criteria().time1) + QStringLiteral(" - ") +
           date(const_cast<ListReportPane*>(this)->Criteria().time2);
}

QString ListReportPane::Text(const std::string& cp1252) {
    return platform::ui::FromCp1252(cp1252);
}

int ListReportPane::Int(const std::string& field) {
    // An empty or non-numeric field gives 0, and reading ends at the first character that is not
    // part of the number.
    return std::atoi(field.c_str());
}

// Draws a grid in which percents gives the column widths for every row. With w = 4000, a column of
// 14 is 560 wide; fractions are cut off, so the columns together can fall a few pixels short of w.
void ListReportPane::DrawCells(QPainter& painter, int top, const std::vector<int>& percents,
                               const std::vector<std::vector<PrintCell>>& rows) {
    const int x = ResolutionX();
    const int y = ResolutionY();
    const int w = PageRect().right() + 1 - PageRect().left() - x / 3;
    const int rowHeight = 7 * y / 36;
    const int inset = CellTextInset(x);
    painter.save();
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    for (size_t r = 0; r < rows.size(); ++r) {
        int left = x / 6;
        for (size_t c = 0; c < percents.size(); ++c) {
            const int cw = w * percents[c] / 100;
            // A row may have fewer cells than there are columns, and the missing ones are left out
            // just like null texts. An empty text that is not null still gets its frame.
            if (c < rows[r].size() && !rows[r][c].text.isNull()) {
                const QRect cell(left, top + static_cast<int>(r) * rowHeight, cw, rowHeight);
                painter.drawRect(cell);
                // A text wider than its cell ("Mixed types" beside a total) is drawn smaller,
                // whole.
                painter.setFont(FittingFont(Font(rows[r][c].value ? kValueFont : kCellFont), painter,
                                            rows[r][c].text, cw - 2 * inset));
                painter.drawText(cell.adjusted(inset, 0, -inset, 0),
                                 (rows[r][c].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter |
                                     Qt::TextSingleLine,
                                 rows[r][c].text);
            }
            // Moves on even when no cell was drawn, which keeps the later columns in place.
            left += cw;
        }
    }
    painter.restore();
}

} // namespace morvello
