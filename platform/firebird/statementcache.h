#pragma once
// Prepared statements kept by their SQL text once the query that prepared them lets go, so the
// next query with the same text skips the prepare: on the till, preparing a statement costs
// more than running it. Internal to this layer.

#include "platform/firebird/api.h"

#include <QByteArray>
#include <deque>
#include <memory>
#include <vector>

namespace fb::detail {

// A prepared statement and its metadata.
struct PreparedStatement {
    Ref<Firebird::IStatement> stmt;
    Ref<Firebird::IMessageMetadata> in;
    Ref<Firebird::IMessageMetadata> out;
    std::vector<unsigned char> outBuffer;
    bool hasCursor = false;
    // Data definition changes the objects other statements were prepared against; it is never
    // kept, and running it empties the cache first.
    bool ddl = false;

    ~PreparedStatement();
};

class StatementCache {
public:
    // A kept statement for this text, or null when there is none.
    std::unique_ptr<PreparedStatement> take(const QByteArray& sql);
    // Keeps a statement whose cursor is closed; the oldest one goes when the cache is full.
    void keep(const QByteArray& sql, std::unique_ptr<PreparedStatement> statement);
    // Frees every kept statement (before data definition and before the connection closes).
    void clear() noexcept;

private:
    static constexpr size_t capacity = 128;
    std::deque<std::pair<QByteArray, std::unique_ptr<PreparedStatement>>> entries_; // oldest first
};

} // namespace fb::detail
