#pragma once
// A reusable statement with named parameters, its own transaction (or a shared one) and an open
// result set. Rows are kept as they are fetched, so grids can show the result and code can move
// through it; field values come as QVariant (null as an invalid QVariant, exact decimals as
// double, text as QString, binary blobs as QByteArray, text blobs as QString, DATE/TIME/TIMESTAMP
// as QDate/QTime/QDateTime).

#include "platform/firebird/params.h"
#include "platform/firebird/transaction.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace Firebird {
class IResultSet;
class ITransaction;
}

namespace fb {
namespace detail {
struct PreparedStatement;
}
struct InputMessage;

class Database;

class Query : public QObject {
    Q_OBJECT
public:
    // A query with a transaction of its own; a read-only one for statements that only read.
    explicit Query(Database& db, QObject* parent = nullptr);
    Query(Database& db, Access access, QObject* parent = nullptr);
    // A query that works in a transaction owned by the caller.
    Query(Transaction& tx, QObject* parent = nullptr);
    ~Query() override;

    // Replaces the text (closing an open result set); parameter values are cleared.
    void setSql(const QString& sql);
    const QString& sql() const { return sql_; }
    // Parameter names in order of first occurrence, upper case.
    QStringList paramNames() const;
    // Binds a value to every occurrence of :name (case-insensitive); an unknown name throws.
    void setParam(const QString& name, const QVariant& value);

    // Runs a select and makes its first row current (eof() when there is none). Every parameter
    // must be bound first.
    void open();
    // Runs any statement; a statement that returns a single row (RETURNING, EXECUTE PROCEDURE)
    // leaves that row current. A select is opened as by open().
    void exec();
    void close();
    bool isOpen() const { return cursor_ != nullptr || !rows_.empty(); }

    // Ends the transaction. A read-only transaction is kept going while a result set is open, so
    // grids can go on reading; a read-write one is never kept open (it would hold back garbage
    // collection for every till), so the rest of the result set is fetched first.
    void commit();
    void rollback();
    Transaction& transaction() const { return *tx_; }
    // Called by the database before it disconnects: the statement and cursor go, fetched rows stay.
    void releaseHandles() noexcept;

    // The result set.
    int fieldCount() const { return int(fieldNames_.size()); }
    QString fieldName(int column) const { return fieldNames_.at(column); }
    int fieldIndex(const QString& name) const; // -1 when absent
    int rowCount() const { return int(rows_.size()); } // rows fetched so far
    bool allFetched() const { return cursor_ == nullptr; }
    // Fetches up to count further rows; returns the number fetched.
    int fetchMore(int count);
    void fetchAll();

    bool eof() const { return current_ < 0 || current_ >= int(rows_.size()); }
    int currentRow() const { return current_; }
    void next();
    void first();
    // Makes a fetched row current (fetching further when row is beyond); false when no such row.
    bool moveTo(int row);

    // Values of the current row (an unknown field throws; no current row throws).
    QVariant value(const QString& field) const;
    QVariant value(int column) const;
    QVariant valueAt(int row, int column) const;

signals:
    void opened();
    void closed();
    void currentRowChanged(int row);
    // Rows first .. first + count - 1 have been fetched and appended.
    void rowsFetched(int first, int count);

private:
    void prepare();
    // Checks, binds and runs: a select opens its cursor, anything else executes.
    void bindAndRun(bool select);
    void checkAllBound() const;
    InputMessage inputMessage(Firebird::ITransaction* tx);
    void readFieldNames();
    void openCursor(Firebird::ITransaction* tx, InputMessage& input);
    void execute(Firebird::ITransaction* tx, InputMessage& input);
    void closeCursor() noexcept;
    // Hands the prepared statement to the connection's cache for the next query with this text.
    void recycleStatement() noexcept;
    void appendRow(); // decodes the output buffer into a new fetched row
    void setCurrent(int row);

    Database& db_;
    std::unique_ptr<Transaction> ownTx_;
    Transaction* tx_;
    QString sql_;
    RewrittenSql rewritten_;
    QHash<QString, QVariant> params_;
    QByteArray sqlText_; // the text sent to the server
    std::unique_ptr<detail::PreparedStatement> stmt_;
    Firebird::IResultSet* cursor_ = nullptr;
    std::vector<QString> fieldNames_;
    std::vector<std::vector<QVariant>> rows_;
    int current_ = -1;
};

} // namespace fb
