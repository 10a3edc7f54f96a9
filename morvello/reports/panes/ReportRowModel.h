#pragma once
// The rows of a list report as the data pane's table reads them: the table asks for the cells
// it paints, so a result of many rows costs one text list and one sort record per row.
#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <vector>

#include "morvello/reports/ReportColumns.h"
#include "morvello/reports/RowSortKeys.h"

namespace morvello {

struct ReportRow {
    QStringList texts;
    RowSortKeys keys;
    int image = 0; // 0 blank, 1 warning, 2 opens another report
};

class ReportRowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReportRowModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void SetColumns(std::vector<ReportColumn> columns, QStringList titles);
    void SetTitles(QStringList titles);
    void Clear();
    // Keeps a row; Sort or Flush shows the rows kept (the table is redrawn once for all of them).
    void AddRow(ReportRow row);
    void Flush();
    // Sorts with CompareRows (ties by sequence index) and shows the arrow on the column.
    void Sort(int orderBy, int orderMode);
    // Sorts rows as Sort does (any thread: it touches no model).
    static void SortRows(std::vector<ReportRow>& rows, int orderBy, int orderMode);
    // Shows rows that SortRows sorted, in place of every row held.
    void TakeSortedRows(std::vector<ReportRow> rows, int orderBy, int orderMode);

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    const ReportRow& Row(int i) const { return m_rows[i]; }
    const std::vector<ReportColumn>& Columns() const { return m_columns; }
    const QStringList& Titles() const { return m_titles; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ReportColumn> m_columns;
    QStringList m_titles;
    std::vector<ReportRow> m_rows;
    std::vector<ReportRow> m_pending; // rows added since the last Sort or Flush
    int m_sortColumn = -1;
    int m_sortMode = 0;
};

} // namespace morvello
