#pragma once
// The stock back office's writes: each runs in a transaction of its own and commits, again on
// an update conflict (another till selling the same item, say), as often as a till's sale is
// retried. Any other error, or the last conflict, is thrown. The transaction lives inside the retried work, so it is rolled back
// before the error leaves and holds no locks while the error is shown.

#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/firebird/retry.h"
#include "platform/firebird/transaction.h"

namespace kova {

template <typename Work>
void writeInTransaction(fb::Database& db, Work work)
{
    fb::retryOnConflict([&] {
        fb::Transaction tx(db);
        fb::Query q(tx);
        work(tx, q);
        tx.commit();
    }, fb::postingAttempts);
}

} // namespace kova
