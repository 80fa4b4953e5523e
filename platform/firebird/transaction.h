#pragma once
// A database transaction as a scoped guard: started on first use, ended by commit() or
// rollback(); the destructor rolls back what was not committed and never throws.
// Isolation is read committed (record versions) with a short lock wait, so a conflicting write
// fails with an update conflict that the caller can retry.

#include <QString>

namespace Firebird {
class ITransaction;
}

namespace fb {

class Database;

class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Database& database() const { return db_; }
    bool active() const { return handle_ != nullptr; }
    // The running transaction, started now when none is.
    Firebird::ITransaction* handle();

    void commit();
    // Commits but keeps the transaction (and its open cursors) running.
    void commitRetaining();
    void rollback();
    // Rolls back and never throws; used when the connection goes away.
    void abandon() noexcept;

private:
    Database& db_;
    Firebird::ITransaction* handle_ = nullptr;
};

} // namespace fb
