#pragma once
// One connection to a Firebird database. A plain path opens the file with the embedded engine
// inside this process; "host:path" (or "host/port:path") goes to a Firebird server. SQL dialect 3,
// connection character set UTF8.

#include "platform/firebird/error.h"

#include <QString>
#include <memory>
#include <vector>

namespace Firebird {
class IAttachment;
}

namespace fb {
namespace detail {
class StatementCache;
}

class Query;
class Transaction;

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void setPath(const QString& path) { path_ = path; }
    const QString& path() const { return path_; }
    void setCredentials(const QString& user, const QString& password);
    // Seconds a write waits for a row another transaction holds before it fails with a lock
    // conflict (10 by default: long enough for another till to finish its sale).
    void setLockTimeout(int seconds) { lockTimeout_ = seconds; }
    int lockTimeout() const { return lockTimeout_; }

    // Opens the connection (closing one that is open); throws fb::Error.
    void connect();
    // Makes a new, empty database file at path() with UTF8 as its default character set and
    // leaves this object connected to it; throws fb::Error (an existing file is an error).
    void create(int pageSize = 8192);
    // Closes the connection; never throws (a failure to detach still drops the handle).
    void disconnect() noexcept;
    bool connected() const { return attachment_ != nullptr; }

    // Runs a script of statements separated by ';' (with SET TERM for trigger bodies), each in a
    // transaction of its own that is committed before the next statement runs. The error of a
    // failing statement names the statement.
    void executeScript(const QString& script);
    // gen_id(generator, step): advances (step != 0) or reads (step == 0) a generator.
    qint64 genId(const QString& generator, qint64 step);

    // Read-write transactions committed on this connection: each is a durable commit, written
    // to the database file before commit() returns. Benchmarks report it beside their times.
    qint64 durableCommits() const { return durableCommits_; }
    void countDurableCommit() { ++durableCommits_; }

    Firebird::IAttachment* attachment() const;

    // Queries and transactions on this connection register themselves, so that disconnect() can
    // end their work before the handles they hold go away.
    void enlist(Query* q) { queries_.push_back(q); }
    void delist(Query* q) { std::erase(queries_, q); }
    void enlist(Transaction* t) { transactions_.push_back(t); }
    void delist(Transaction* t) { std::erase(transactions_, t); }
    // Statements prepared on this connection that no query holds at the moment.
    detail::StatementCache& statements() { return *statements_; }

private:
    void open(bool create, int pageSize);
    QString dpbUser() const;
    std::vector<Query*> queries_;
    std::vector<Transaction*> transactions_;
    std::unique_ptr<detail::StatementCache> statements_;
    Firebird::IAttachment* attachment_ = nullptr;
    QString path_;
    QString user_ = QStringLiteral("SYSDBA");
    QString password_;
    int lockTimeout_ = 10;
    qint64 durableCommits_ = 0;
};

} // namespace fb
