/*
 * Wraps one Firebird transaction behind an interface pointer that is null while none runs.
 * handle() starts it on demand from the options given earlier; a successful commit or rollback
 * clears the pointer, so the next handle() starts a fresh one with the same options and
 * reservations. The object stays registered with its database from construction to destruction.
 */
#include "platform/firebird/transaction.h"
#include "platform/firebird/api.h"
#include "platform/firebird/database.h"

#include <ibase.h>

namespace fb {

using detail::Status;

Transaction::Transaction(Database& db, Access access, LockWait wait) : db_(db), access_(access), wait_(wait)
{
    db_.enlist(this);
}

Transaction::~Transaction()
{
    abandon();
    db_.delist(this);
}

void Transaction::abandon() noexcept
{
    if (!handle_)
        return;
    Status st;
    handle_->rollback(&st);
    // Only a failed rollback leaves the interface to be released by hand. The pointer is cleared
    // either way, so a second call does nothing.
    if (st.failed())
        handle_->release();
    handle_ = nullptr;
}

void Transaction::reserve(const QString& table, Reservation how)
{
    reservations_.emplace_back(table.toUtf8(), how);
}

Firebird::ITransaction* Transaction::handle()
{
    if (handle_)
        return handle_;
    Status st;
    detail::Ref<Firebird::IXpbBuilder> tpb(detail::util()->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0));
    tpb->insertTag(&st, isc_tpb_read_committed);
    tpb->insertTag(&st, isc_tpb_rec_version);
    tpb->insertTag(&st, access_ == Access::ReadWrite ? isc_tpb_write : isc_tpb_read);
    if (access_ == Access::TemporaryTables)
        tpb->insertTag(&st, isc_tpb_no_auto_undo); // it never rolls back, so it keeps nothing to undo
    // Each table name is followed directly by the tag that says how it is locked, so the pair must
    // stay together.
    for (const auto& [table, how] : reservations_) {
        tpb->insertString(&st, isc_tpb_lock_write, table.constData());
        tpb->insertTag(&st, how == Reservation::SharedWrite ? isc_tpb_shared : isc_tpb_protected);
    }
    if (wait_ == LockWait::NoWait) {
        tpb->insertTag(&st, isc_tpb_nowait);
    } else {
        tpb->insertTag(&st, isc_tpb_wait);
        tpb->insertInt(&st, isc_tpb_lock_timeout, db_.lockTimeout());
    }
    st.check("transaction parameters");
    handle_ = db_.attachment()->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    if (st.failed()) {
        // Cleared before check() throws, so active() stays false and the next call tries again.
        handle_ = nullptr;
        st.check("Cannot start a transaction");
    }
    return handle_;
}

void Transaction::commit()
{
    if (!handle_ || access_ == Access::TemporaryTables)
        return;
    Status st;
    handle_->commit(&st);
    // On failure this throws with handle_ still set, so a rollback can still be tried, at the
    // latest by the destructor.
    st.check("Commit failed");
    handle_ = nullptr; // a successful commit releases the interface
    if (access_ == Access::ReadWrite)
        db_.countDurableCommit();
}

void Transaction::commitRetaining()
{
    if (!handle_ || access_ == Access::TemporaryTables)
        return;
    Status st;
    handle_->commitRetaining(&st);
    st.check("Commit failed");
    if (access_ == Access::ReadWrite)
        db_.countDurableCommit();
}

void Transaction::rollback()
{
    if (!handle_ || access_ == Access::TemporaryTables)
        return;
    Status st;
    handle_->rollback(&st);
    if (!st.failed()) {
        handle_ = nullptr; // a successful rollback releases the interface
        return;
    }
    // The error is taken before abandon() makes its own attempt, so the caller hears the first
    // failure.
    Error e = st.error("Rollback failed");
    abandon();
    throw e;
}

} // namespace fb
