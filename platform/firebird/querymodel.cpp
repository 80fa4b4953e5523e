/*
 * Mirrors a query's fetched rows as a table model, driven by the query's signals. Values stay in
 * the query; the model keeps only the row and column counts it has announced to the view. The
 * query must outlive the model, which holds a plain reference.
 */
#include "platform/firebird/querymodel.h"
#include "platform/firebird/query.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace fb {

QueryModel::QueryModel(Query& query, QObject* parent) : QAbstractTableModel(parent), query_(query)
{
    connect(&query_, &Query::opened, this, &QueryModel::reset);
    connect(&query_, &Query::closed, this, &QueryModel::reset);
    // The query has already appended the rows, so rows_ still gives the old count needed here:
    // with 256 shown and 256 more, rows 256 to 511 are inserted.
    connect(&query_, &Query::rowsFetched, this, [this](int, int count) {
        beginInsertRows({}, rows_, rows_ + count - 1);
        rows_ += count;
        endInsertRows();
    });
    // Picks up a query that was opened before the model existed.
    reset();
}

void QueryModel::reset()
{
    beginResetModel();
    rows_ = query_.rowCount();
    // Field names survive close(), so a closed query must be given zero columns explicitly.
    columns_ = query_.isOpen() ? query_.fieldCount() : 0;
    endResetModel();
}

int QueryModel::rowCount(const QModelIndex& parent) const
{
    // A table has no children, so a valid parent yields none.
    return parent.isValid() ? 0 : rows_;
}

int QueryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant QueryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_)
        return {};
    const QVariant v = query_.valueAt(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        switch (v.typeId()) {
        case QMetaType::Double:
            return QString::number(v.toDouble(), 'f', 2);
        case QMetaType::QDate:
            return v.toDate().toString(Qt::ISODate);
        case QMetaType::QTime:
            return v.toTime().toString(QStringLiteral("HH:mm:ss"));
        case QMetaType::QDateTime:
            return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case QMetaType::QByteArray:
            return {}; // pictures and other binary data are not text
        default:
            return v;
        }
    case Qt::EditRole:
        return v;
    case Qt::TextAlignmentRole:
        // Scaled decimals arrive as Double and whole numbers as LongLong, so these two cover the
        // numeric columns.
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section >= columns_)
        return QAbstractTableModel::headerData(section, orientation, role);
    return query_.fieldName(section);
}

bool QueryModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !query_.allFetched();
}

void QueryModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid())
        query_.fetchMore(256); // the rows arrive through rowsFetched
}

} // namespace fb
