#pragma once
// Shows a query's open result set in a Qt view; the view follows the query when it is reopened
// or closed and fetches further rows as it scrolls.

#include <QAbstractTableModel>
#include <QPointer>

namespace fb {

class Query;

class QueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QueryModel(Query& query, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    void reset();
    Query& query_;
    int rows_ = 0;
    int columns_ = 0;
};

} // namespace fb
