#include "morvello/reports/panes/ReportRowModel.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>

namespace morvello {

void ReportRowModel::SetColumns(std::vector<ReportColumn> columns, QStringList titles) {
    beginResetModel();
    m_columns = std::move(columns);
    m_titles = std::move(titles);
    m_rows.clear();
    m_pending.clear();
    endResetModel();
}

void ReportRowModel::SetTitles(QStringList titles) {
    m_titles = std::move(titles);
    if (!m_columns.empty()) {
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_columns.size()) - 1);
    }
}

void ReportRowModel::Clear() {
    beginResetModel();
    m_rows.clear();
    m_pending.clear();
    endResetModel();
}

void ReportRowModel::AddRow(ReportRow row) {
    m_pending.push_back(std::move(row));
}

void ReportRowModel::Flush() {
    if (m_pending.empty()) {
        return;
    }
    beginResetModel();
    for (ReportRow& row : m_pending) {
        m_rows.push_back(std::move(row));
    }
    m_pending.clear();
    endResetModel();
}

void ReportRowModel::Sort(int orderBy, int orderMode) {
    beginResetModel();
    for (ReportRow& row : m_pending) {
        m_rows.push_back(std::move(row));
    }
    m_pending.clear();
    SortRows(m_rows, orderBy, orderMode);
    m_sortColumn = orderBy;
    m_sortMode = orderMode;
    endResetModel();
}

void ReportRowModel::SortRows(std::vector<ReportRow>& rows, int orderBy, int orderMode) {
    std::stable_sort(rows.begin(), rows.end(), [orderBy, orderMode](const ReportRow& a, const ReportRow& b) {
        return CompareRows(a.keys, b.keys, orderBy, orderMode) < 0;
    });
}

void ReportRowModel::TakeSortedRows(std::vector<ReportRow> rows, int orderBy, int orderMode) {
    beginResetModel();
    m_rows = std::move(rows);
    m_pending.clear();
    m_sortColumn = orderBy;
    m_sortMode = orderMode;
    endResetModel();
}

int ReportRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ReportRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ReportRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount()) {
        return {};
    }
    const ReportRow& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return index.column() < row.texts.size() ? row.texts[index.column()] : QString();
    case Qt::TextAlignmentRole: {
        const ColumnAlign align = m_columns[index.column()].align;
        const Qt::Alignment h = align == ColumnAlign::Right    ? Qt::AlignRight
                                : align == ColumnAlign::Centre ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
        return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    case Qt::DecorationRole:
        if (index.column() == 0 && row.image == 1) {
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        }
        if (index.column() == 0 && row.image == 2) {
            return QApplication::style()->standardIcon(QStyle::SP_ArrowRight);
        }
        return {};
    default:
        return {};
    }
}

QVariant ReportRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_columns.size())) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        return section < m_titles.size() ? m_titles[section] : QString();
    }
    return {};
}

} // namespace morvello
