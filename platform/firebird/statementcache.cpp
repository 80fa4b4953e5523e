#include "platform/firebird/statementcache.h"

namespace fb::detail {

PreparedStatement::~PreparedStatement()
{
    if (!stmt)
        return;
    Status st;
    stmt->free(&st);
    if (!st.failed())
        stmt.take(); // a successful free releases the interface
}

std::unique_ptr<PreparedStatement> StatementCache::take(const QByteArray& sql)
{
    // The newest first: the statement a query just let go is the one it most likely wants back.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->first == sql) {
            std::unique_ptr<PreparedStatement> statement = std::move(it->second);
            entries_.erase(std::next(it).base());
            return statement;
        }
    }
    return nullptr;
}

void StatementCache::keep(const QByteArray& sql, std::unique_ptr<PreparedStatement> statement)
{
    if (statement->ddl)
        return;
    if (entries_.size() == capacity)
        entries_.pop_front();
    entries_.emplace_back(sql, std::move(statement));
}

void StatementCache::clear() noexcept
{
    entries_.clear();
}

} // namespace fb::detail
