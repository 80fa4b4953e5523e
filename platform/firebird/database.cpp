/*
 * Opens, creates and closes the attachment that this layer's queries and transactions work
 * through, and runs scripts and generator calls over it. connect() and create() both go through
 * open(), which drops the previous attachment, builds the parameter block and then either stores a
 * live attachment or throws with none stored. disconnect() first takes down what was built on the
 * attachment, then detaches.
 */
#include "platform/firebird/database.h"
#include "platform/firebird/api.h"
#include "platform/firebird/query.h"
#include "platform/firebird/script.h"
#include "platform/firebird/statementcache.h"
#include "platform/firebird/transaction.h"

#include <ibase.h>
#include <QRegularExpression>

namespace fb {

using detail::Ref;
using detail::Status;

// The header only forward-declares StatementCache, so constructor and destructor are defined here,
// where the type is complete and unique_ptr can delete it.
Database::Database() : statements_(std::make_unique<detail::StatementCache>()) {}

Database::~Database()
{
    disconnect();
}

// Only stored: an open connection keeps the login it was made with until the next connect() or
// create().
void Database::setCredentials(const QString& user, const QString& password)
{
    user_ = user;
    password_ = password;
}

QString Database::dpbUser() const
{
    return user_.isEmpty() ? QStringLiteral("SYSDBA") : user_;
}

namespace {

Ref<Firebird::IXpbBuilder> connectionParameters(Status& st, const QString& user, const QString& password)
{
    Ref<Firebird::IXpbBuilder> dpb(detail::util()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0));
    st.check("connection parameters");
    dpb->insertString(&st, isc_dpb_user_name, user.toUtf8().constData());
    if (!password.isEmpty())
        dpb->insertString(&st, isc_dpb_password, password.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
    st.check("connection parameters");
    return dpb;
}

} // namespace

void Database::connect()
{
    open(false, 0);
}

void Database::create(int pageSize)
{
    open(true, pageSize);
}

void Database::open(bool create, int pageSize)
{
    // The old connection is gone even if a step below throws, so a failed reconnect leaves the
    // object disconnected.
    disconnect();
    if (path_.isEmpty())
        throw Error(QStringLiteral("No database path is set"));
    detail::prepareEmbeddedEngine();
    Status st;
    auto dpb = connectionParameters(st, dpbUser(), password_);
    if (create) {
        dpb->insertInt(&st, isc_dpb_page_size, pageSize);
        dpb->insertString(&st, isc_dpb_set_db_charset, "UTF8");
        st.check("database parameters");
    }
    Ref<Firebird::IProvider> provider(detail::master()->getDispatcher());
    const QByteArray path = path_.toUtf8();
    attachment_ = create ? provider->createDatabase(&st, path.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st))
                         : provider->attachDatabase(&st, path.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    if (st.failed()) {
        attachment_ = nullptr;
        st.check((create ? "Cannot create database " : "Cannot open database ") + path_);
    }
}

void Database::disconnect() noexcept
{
    if (!attachment_)
        return;
    // The order matters: statements held by queries go first, then the idle ones in the cache,
    // then the transactions, all while the attachment they belong to still exists.
    for (Query* q : queries_)
        q->releaseHandles();
    statements_->clear();
    for (Transaction* t : transactions_)
        t->abandon();
    Status st;
    attachment_->detach(&st);
    if (st.failed())
        attachment_->release(); // the handle goes either way; the server cleans up after us
    attachment_ = nullptr;
}

Firebird::IAttachment* Database::attachment() const
{
    if (!attachment_)
        throw Error(QStringLiteral("The database is not connected"));
    return attachment_;
}

void Database::executeScript(const QString& script)
{
    statements_->clear(); // scripts define objects that kept statements may use
    for (const QString& statement : splitScript(script)) {
        // With one transaction per statement, a failure in the third of five leaves the first two
        // committed and the last two never run.
        Transaction tx(*this);
        Status st;
        attachment()->execute(&st, tx.handle(), 0, statement.toUtf8().constData(), 3, nullptr, nullptr, nullptr, nullptr);
        st.check("Script statement failed: " + statement.left(200));
        tx.commit();
    }
}

qint64 Database::genId(const QString& generator, qint64 step)
{
    // The name is pasted into the SQL text, as an identifier cannot be a parameter. The pattern
    // also refuses '%', which the second arg() could take for a place marker.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    if (!identifier.match(generator).hasMatch())
        throw Error("Not a generator name: " + generator);
    // Generators move outside transactions, so a read-only one serves and commits nothing.
    Query q(*this, Access::ReadOnly);
    q.setSql(QStringLiteral("select gen_id(%1, %2) from rdb$database").arg(generator).arg(step));
    q.open();
    const qint64 value = q.value(0).toLongLong();
    q.commit();
    return value;
}

} // namespace fb
