#pragma once
// A database transaction as a scoped guard: started on first use, ended by commit() or
// rollback(); the destructor rolls back what was not committed and never throws.
// Isolation is read committed (record versions) with a short lock wait, so a conflicting write
// fails with an update conflict that the caller can retry.
// A read-only transaction cannot write, but it holds nothing back: Firebird commits it at its
// start, so it neither delays garbage collection however long it stays open nor writes anything
// durable when it ends.

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace Firebird {
class ITransaction;
}

namespace fb {

class Database;

// ReadWrite and ReadOnly transactions end with commit() or rollback(). TemporaryTables is a
// read-only transaction that may also write the connection's global temporary tables and that
// lasts as long as the connection: commit() and rollback() leave it running, so what it writes
// to those tables never costs a durable commit, and it keeps no undo log. Other transactions do
// not see its writes; the connection's own work with those tables belongs in it.
enum class Access { ReadWrite, ReadOnly, TemporaryTables };

// A table reserved when the transaction starts, so that two kinds of work on it exclude each
// other without touching a row in common. SharedWrite reservations of a table go together;
// a ProtectedWrite one waits (up to the lock timeout) until no other transaction holds the table
// reserved or written to, and then holds off every other writer and reservation until it ends.
// Readers are never held off.
enum class Reservation { SharedWrite, ProtectedWrite };

// What a write does on a row another transaction holds: wait up to the database's lock timeout,
// or fail at once with a lock conflict (for a caller that wants to know the row is taken, not to
// queue behind the transaction holding it).
enum class LockWait { Timeout, NoWait };

class Transaction {
public:
    explicit Transaction(Database& db, Access access = Access::ReadWrite, LockWait wait = LockWait::Timeout);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Database& database() const { return db_; }
    Access access() const { return access_; }
    bool active() const { return handle_ != nullptr; }
    // Reserves a table from the next start of the transaction on (call it before first use).
    void reserve(const QString& table, Reservation how);
    // The running transaction, started now when none is.
    Firebird::ITransaction* handle();

    // Each of these three leaves a TemporaryTables transaction running.
    void commit();
    // Commits but keeps the transaction (and its open cursors) running.
    void commitRetaining();
    void rollback();
    // Rolls back and never throws; used when the connection goes away.
    void abandon() noexcept;

private:
    Database& db_;
    Access access_;
    LockWait wait_;
    Firebird::ITransaction* handle_ = nullptr;
    std::vector<std::pair<QByteArray, Reservation>> reservations_;
};

} // namespace fb
