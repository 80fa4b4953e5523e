/*
 * Runs SQL through Firebird's interfaces and turns its row messages into lists of QVariants.
 * setSql fixes the text, setParam collects values, and open or exec then prepares the statement
 * (from the connection's cache when it can), packs the values into an input message and runs it.
 * Fetches reuse the statement's one output buffer, so a row is decoded into rows_ before the next
 * is read. A non-null cursor_ means that rows may still be waiting at the server; current_ indexes
 * rows_ and stands for no row when outside it.
 */
#include "platform/firebird/query.h"
#include "platform/firebird/api.h"
#include "platform/firebird/database.h"
#include "platform/firebird/statementcache.h"
#include "platform/firebird/transaction.h"

#include <ibase.h>
#include <QDateTime>
#include <cmath>
#include <cstring>

namespace fb {

using detail::Ref;
using detail::Status;

namespace {

// Firebird's character set ids: OCTETS marks raw bytes, which are read as QByteArray, and UTF8 is
// declared for the texts sent.
constexpr unsigned charsetOctets = 1;
constexpr unsigned charsetUtf8 = 4;
// Compared with the encoded size, not the character count: 20000 letters "é" make 40000 bytes and
// are refused.
constexpr unsigned maxVarchar = 32765;

ISC_DATE encodeDate(const QDate& d)
{
    return detail::util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
}

// Firebird counts a second in ten-thousandths, so 250 ms goes out as 2500.
ISC_TIME encodeTime(const QTime& t)
{
    return detail::util()->encodeTime(unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()),
                                      unsigned(t.msec()) * 10);
}

QDate decodeDate(ISC_DATE value)
{
    unsigned y, m, d;
    detail::util()->decodeDate(value, &y, &m, &d);
    return QDate(int(y), int(m), int(d));
}

// The inverse of encodeTime; a fraction of 1239 gives 123 ms, as the division cuts off what is
// finer than a millisecond.
QTime decodeTime(ISC_TIME value)
{
    unsigned h, m, s, fractions;
    detail::util()->decodeTime(value, &h, &m, &s, &fractions);
    return QTime(int(h), int(m), int(s), int(fractions / 10));
}

// Loads the whole blob into memory. The id must be readable in the transaction passed in.
QByteArray readBlob(Firebird::IAttachment* att, Firebird::ITransaction* tx, ISC_QUAD id)
{
    Status st;
    Firebird::IBlob* blob = att->openBlob(&st, tx, &id, 0, nullptr);
    st.check("Cannot read a blob");
    QByteArray data;
    char chunk[32768];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
        // RESULT_SEGMENT means that the segment is longer than the chunk; the next call delivers
        // its remainder, so both results append and go on.
        if (rc == Firebird::IStatus::RESULT_OK || rc == Firebird::IStatus::RESULT_SEGMENT) {
            data.append(chunk, qsizetype(got));
            continue;
        }
        if (rc == Firebird::IStatus::RESULT_NO_DATA)
            break;
        // The error is captured before the handle is let go, since the throw needs its text.
        Error e = st.error("Cannot read a blob");
        blob->release();
        throw e;
    }
    blob->close(&st);
    // A successful close frees the interface itself; only after a failed one is it still ours to
    // release.
    if (st.failed())
        blob->release();
    return data;
}

ISC_QUAD writeBlob(Firebird::IAttachment* att, Firebird::ITransaction* tx, const QByteArray& data)
{
    Status st;
    ISC_QUAD id{};
    Firebird::IBlob* blob = att->createBlob(&st, tx, &id, 0, nullptr);
    st.check("Cannot write a blob");
    // Sends pieces of at most 32768 bytes: 70000 bytes go as 32768, 32768 and 4464. Empty data
    // skips the loop and still yields the id of an empty blob.
    for (qsizetype at = 0; at < data.size(); at += 32768) {
        const qsizetype len = std::min<qsizetype>(32768, data.size() - at);
        blob->putSegment(&st, unsigned(len), data.constData() + at);
        if (st.failed()) {
            Error e = st.error("Cannot write a blob");
            // Cancelling discards the half-written blob instead of storing it.
            blob->cancel(&st);
            throw e;
        }
    }
    blob->close(&st);
    if (st.failed()) {
        Error e = st.error("Cannot write a blob");
        blob->release();
        throw e;
    }
    return id;
}

// Copies byte by byte because a field's place in a message buffer is not assumed to be aligned for
// T; store does the same for writing.
template <typename T>
T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Firebird keeps exact decimals as integers with a negative scale: raw 1995 with scale -2 becomes
// 19.95 as a double. With scale 0 the value stays a 64-bit integer.
QVariant scaled(qint64 raw, int scale)
{
    if (scale >= 0)
        return QVariant(raw);
    return QVariant(double(raw) / std::pow(10.0, -scale));
}

} // namespace

Query::Query(Database& db, QObject* parent) : Query(db, Access::ReadWrite, parent) {}

// tx_ takes its pointer from ownTx_, which works because ownTx_ is declared, and so initialised,
// first.
Query::Query(Database& db, Access access, QObject* parent)
    : QObject(parent), db_(db), ownTx_(std::make_unique<Transaction>(db, access)), tx_(ownTx_.get())
{
    db_.enlist(this);
}

// ownTx_ stays empty here, so the caller's transaction must remain alive for as long as this query
// works in it.
Query::Query(Transaction& tx, QObject* parent) : QObject(parent), db_(tx.database()), tx_(&tx)
{
    db_.enlist(this);
}

// The body runs before the members are destroyed, so the cursor is closed while a transaction of
// the query's own still exists.
Query::~Query()
{
    recycleStatement();
    db_.delist(this);
}

// Does nothing without a cursor, so callers need not check. Clearing the pointer also makes
// allFetched() true.
void Query::closeCursor() noexcept
{
    if (!cursor_)
        return;
    Status st;
    cursor_->close(&st);
    if (st.failed())
        cursor_->release();
    cursor_ = nullptr;
}

// Drops the statement instead of caching it, as its connection is about to go. The next open or
// exec finds stmt_ empty and prepares again.
void Query::releaseHandles() noexcept
{
    closeCursor();
    stmt_.reset();
}

// The cursor goes first, so that a kept statement can be run again by whoever takes it.
void Query::recycleStatement() noexcept
{
    closeCursor();
    if (stmt_)
        db_.statements().keep(sqlText_, std::move(stmt_));
}

void Query::setSql(const QString& sql)
{
    close();
    // Must come before sqlText_ changes, because the old text is the key under which the statement
    // is kept.
    recycleStatement();
    sql_ = sql;
    rewritten_ = rewriteParameters(sql);
    sqlText_ = rewritten_.sql.toUtf8();
    params_.clear();
}

QStringList Query::paramNames() const
{
    QStringList names;
    for (const QString& n : rewritten_.positions)
        if (!names.contains(n))
            names.append(n);
    return names;
}

// Names are stored in upper case to match those from rewriteParameters. Values survive close(), so
// a statement can be reopened after changing just one of them.
void Query::setParam(const QString& name, const QVariant& value)
{
    const QString key = name.toUpper();
    if (!rewritten_.positions.contains(key))
        throw Error(QStringLiteral("Unknown parameter :%1 in: %2").arg(name, sql_));
    params_.insert(key, value);
}

// Leaves stmt_ filled or throws. It is called on each run but reaches the server only when neither
// this query nor the cache holds the statement.
void Query::prepare()
{
    if (stmt_)
        return;
    stmt_ = db_.statements().take(sqlText_);
    if (stmt_)
        return;
    auto s = std::make_unique<detail::PreparedStatement>();
    Status st;
    // Length 0 tells Firebird that the text ends at its zero byte; 3 is the SQL dialect, in which
    // double quotes enclose identifiers.
    s->stmt.reset(db_.attachment()->prepare(&st, tx_->handle(), 0, sqlText_.constData(), 3,
                                            Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    st.check(QStringLiteral("Cannot prepare: %1").arg(sql_));
    s->in.reset(s->stmt->getInputMetadata(&st));
    s->out.reset(s->stmt->getOutputMetadata(&st));
    s->hasCursor = (s->stmt->getFlags(&st) & Firebird::IStatement::FLAG_HAS_CURSOR) != 0;
    s->ddl = s->stmt->getType(&st) == isc_info_sql_stmt_ddl;
    s->outBuffer.resize(s->out->getMessageLength(&st));
    st.check("Cannot describe: " + sql_);
    // Assigned last, so a statement that could not be described is destroyed and a later call
    // starts over.
    stmt_ = std::move(s);
}

void Query::open()
{
    close();
    prepare();
    // Checked before anything runs, so a write passed here by mistake has no effect.
    if (!stmt_->hasCursor)
        throw Error("Not a select statement: " + sql_);
    bindAndRun(true);
}

void Query::exec()
{
    close();
    prepare();
    if (stmt_->ddl)
        db_.statements().clear(); // kept statements may use what this changes
    bindAndRun(stmt_->hasCursor);
}

// The input message: its layout and the bytes that fill it.
struct InputMessage {
    // Both members stay empty for a statement without parameters.
    Ref<Firebird::IMessageMetadata> meta;
    std::vector<unsigned char> buffer;
};

namespace {

// Gives parameter i the type of its value, so Firebird converts it to the column's type; texts
// and bytes are encoded into text. Nulls and blobs keep the statement's own type.
void describeParameter(Firebird::IMetadataBuilder* builder, Status& st, unsigned i, const QVariant& v,
                       unsigned statementType, QByteArray& text, const QString& name)
{
    // A blob parameter leaves here before the length check below, so its value may be longer than
    // maxVarchar.
    if (!v.isValid() || v.isNull() || statementType == SQL_BLOB)
        return;
    auto setType = [&](unsigned type, unsigned length, unsigned charset = 0) {
        // The lowest bit of a Firebird type code marks the field as nullable; readers mask it off
        // with ~1u before comparing.
        builder->setType(&st, i, type | 1u);
        builder->setSubType(&st, i, 0);
        builder->setScale(&st, i, 0);
        builder->setLength(&st, i, length);
        builder->setCharSet(&st, i, charset);
    };
    switch (v.typeId()) {
    case QMetaType::QString:
        text = v.toString().toUtf8();
        // The length is in bytes and leaves out the two-byte count that precedes the text. An
        // empty string is declared with length 1, while its count is written as 0.
        setType(SQL_VARYING, unsigned(std::max<qsizetype>(1, text.size())), charsetUtf8);
        break;
    case QMetaType::QByteArray:
        text = v.toByteArray();
        setType(SQL_VARYING, unsigned(std::max<qsizetype>(1, text.size())), charsetOctets);
        break;
    case QMetaType::Bool:
        setType(SQL_BOOLEAN, 1);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        setType(SQL_INT64, 8);
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        setType(SQL_DOUBLE, 8);
        break;
    case QMetaType::QDate:
        setType(SQL_TYPE_DATE, 4);
        break;
    case QMetaType::QTime:
        setType(SQL_TYPE_TIME, 4);
        break;
    case QMetaType::QDateTime:
        setType(SQL_TIMESTAMP, 8);
        break;
    default:
        throw Error(QStringLiteral("Parameter :%1 has a value of unsupported type %2")
                        .arg(name, QString::fromLatin1(v.typeName())));
    }
    if (text.size() > qsizetype(maxVarchar))
        throw Error(QStringLiteral("Parameter :%1 is too long").arg(name));
}

// Writes a non-null value into its place in the message; a blob is written first and sent by id.
void encodeParameter(unsigned char* data, unsigned type, const QVariant& v, const QByteArray& text,
                     Firebird::IAttachment* att, Firebird::ITransaction* tx)
{
    // The type comes from the layout built after describeParameter, so for a non-null value it is
    // a blob or one of the types set there. The cases here must keep pace with that switch.
    switch (type) {
    case SQL_BLOB: {
        // Byte arrays go in unchanged; other values are written as their UTF-8 text.
        const QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        store(data, writeBlob(att, tx, bytes));
        break;
    }
    case SQL_VARYING:
        store<unsigned short>(data, static_cast<unsigned short>(text.size()));
        std::memcpy(data + 2, text.constData(), size_t(text.size()));
        break;
    case SQL_BOOLEAN:
        *data = v.toBool() ? 1 : 0;
        break;
    case SQL_INT64:
        store<qint64>(data, v.toLongLong());
        break;
    case SQL_DOUBLE:
        store<double>(data, v.toDouble());
        break;
    case SQL_TYPE_DATE:
        store(data, encodeDate(v.toDate()));
        break;
    case SQL_TYPE_TIME:
        store(data, encodeTime(v.toTime()));
        break;
    case SQL_TIMESTAMP: {
        const QDateTime dt = v.toDateTime();
        // The date and time are taken as the value shows them; no time zone is stored.
        store(data, ISC_TIMESTAMP{encodeDate(dt.date()), encodeTime(dt.time())});
        break;
    }
    }
}

} // namespace

// The order matters: missing values are found before any blob is written, and the field names must
// be current before rows are decoded, since their number sets the row width.
void Query::bindAndRun(bool select)
{
    checkAllBound();
    Firebird::ITransaction* tx = tx_->handle();
    InputMessage input = inputMessage(tx);
    readFieldNames();
    if (select)
        openCursor(tx, input);
    else
        execute(tx, input);
}

// A null that was set counts as bound; only a name never passed to setParam since the last setSql
// fails.
void Query::checkAllBound() const
{
    for (const QString& name : rewritten_.positions)
        if (!params_.contains(name))
            throw Error(QStringLiteral("Parameter :%1 has no value in: %2").arg(name, sql_));
}

// Works in two passes, because offsets are known only once every parameter has its type and
// length. Blobs are written in tx, which must also be the transaction that runs the statement.
InputMessage Query::inputMessage(Firebird::ITransaction* tx)
{
    InputMessage input;
    const unsigned count = unsigned(rewritten_.positions.size());
    if (count == 0)
        return input;
    Status st;
    Ref<Firebird::IMetadataBuilder> builder(stmt_->in->getBuilder(&st));
    st.check("Cannot describe parameters");
    // Keeps the encoded bytes between the passes, so the length declared and the bytes copied
    // agree.
    std::vector<QByteArray> texts(count);
    for (unsigned i = 0; i < count; ++i) {
        // A name used twice has two entries here, and so two places in the message that get the
        // same value.
        const QString& name = rewritten_.positions[int(i)];
        describeParameter(builder.get(), st, i, params_[name], stmt_->in->getType(&st, i) & ~1u, texts[i], name);
    }
    input.meta.reset(builder->getMetadata(&st));
    st.check("Cannot describe parameters");
    input.buffer.assign(input.meta->getMessageLength(&st), 0);
    for (unsigned i = 0; i < count; ++i) {
        const QVariant& v = params_[rewritten_.positions[int(i)]];
        const bool isNull = !v.isValid() || v.isNull();
        // Firebird reads -1 in the null indicator as null; the field's own bytes then stay zero.
        store<short>(input.buffer.data() + input.meta->getNullOffset(&st, i), isNull ? -1 : 0);
        if (!isNull)
            encodeParameter(input.buffer.data() + input.meta->getOffset(&st, i), input.meta->getType(&st, i) & ~1u, v,
                            texts[i], db_.attachment(), tx);
    }
    st.check("Cannot bind parameters");
    return input;
}

void Query::readFieldNames()
{
    Status st;
    Firebird::IMessageMetadata* out = stmt_->out.get();
    fieldNames_.clear();
    const unsigned outCount = out->getCount(&st);
    for (unsigned i = 0; i < outCount; ++i)
        fieldNames_.push_back(QString::fromUtf8(out->getAlias(&st, i)));
}

void Query::openCursor(Firebird::ITransaction* tx, InputMessage& input)
{
    Status st;
    // Passing the statement's own output layout makes fetched rows fit outBuffer and the offsets
    // that appendRow uses.
    cursor_ = stmt_->stmt->openCursor(&st, tx, input.meta.get(), input.buffer.data(), stmt_->out.get(), 0);
    if (st.failed()) {
        cursor_ = nullptr;
        st.check(QStringLiteral("Query failed: %1").arg(sql_));
    }
    // Sent before the first fetch: a listener that counts rows here sees none and then adds the
    // one reported by rowsFetched. The other way round it would count that row twice.
    emit opened();
    setCurrent(fetchMore(1) > 0 ? 0 : -1);
}

// A statement that returns a single row (RETURNING, EXECUTE PROCEDURE) leaves it current.
void Query::execute(Firebird::ITransaction* tx, InputMessage& input)
{
    Status st;
    // A statement without output columns gets no output buffer, and no row is added for it.
    const bool returnsRow = !fieldNames_.empty();
    stmt_->stmt->execute(&st, tx, input.meta.get(), input.buffer.data(), returnsRow ? stmt_->out.get() : nullptr,
                         returnsRow ? stmt_->outBuffer.data() : nullptr);
    st.check(QStringLiteral("Statement failed: %1").arg(sql_));
    if (returnsRow) {
        emit opened();
        appendRow();
        emit rowsFetched(0, 1);
        setCurrent(0);
    }
}

// Reads the statement's output buffer, so it must follow a successful fetch or execute.
void Query::appendRow()
{
    Status st;
    Firebird::IMessageMetadata* out = stmt_->out.get();
    const unsigned char* buffer = stmt_->outBuffer.data();
    std::vector<QVariant> row(fieldNames_.size());
    for (unsigned i = 0; i < row.size(); ++i) {
        // A null column is left as the invalid QVariant the row was created with.
        if (load<short>(buffer + out->getNullOffset(&st, i)) != 0)
            continue;
        const unsigned char* p = buffer + out->getOffset(&st, i);
        const int scale = out->getScale(&st, i);
        switch (out->getType(&st, i) & ~1u) {
        case SQL_TEXT: {
            QByteArray bytes(reinterpret_cast<const char*>(p), qsizetype(out->getLength(&st, i)));
            if (out->getCharSet(&st, i) == charsetOctets) {
                row[i] = bytes;
            } else {
                // A UTF-8 CHAR(3) occupies 12 bytes, so "AB" arrives with ten spaces. Trailing
                // spaces that were stored on purpose are lost as well.
                while (bytes.endsWith(' ')) // CHAR pads to its byte length
                    bytes.chop(1);
                row[i] = QString::fromUtf8(bytes);
            }
            break;
        }
        case SQL_VARYING: {
            // The first two bytes hold the length in bytes; what lies behind the text in the
            // buffer is ignored.
            const QByteArray bytes(reinterpret_cast<const char*>(p + 2), load<unsigned short>(p));
            row[i] = out->getCharSet(&st, i) == charsetOctets ? QVariant(bytes) : QVariant(QString::fromUtf8(bytes));
            break;
        }
        case SQL_SHORT:
            row[i] = scaled(load<short>(p), scale);
            break;
        case SQL_LONG:
            row[i] = scaled(load<ISC_LONG>(p), scale);
            break;
        case SQL_INT64:
            row[i] = scaled(load<ISC_INT64>(p), scale);
            break;
        case SQL_FLOAT:
            row[i] = double(load<float>(p));
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            row[i] = load<double>(p);
            break;
        case SQL_BOOLEAN:
            row[i] = *p != 0;
            break;
        case SQL_TYPE_DATE:
            row[i] = decodeDate(load<ISC_DATE>(p));
            break;
        case SQL_TYPE_TIME:
            row[i] = decodeTime(load<ISC_TIME>(p));
            break;
        case SQL_TIMESTAMP: {
            const auto ts = load<ISC_TIMESTAMP>(p);
            row[i] = QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time));
            break;
        }
        case SQL_BLOB: {
            // The buffer holds just an id, so the content is fetched at once and the row stays
            // readable after the transaction ends.
            const QByteArray bytes = readBlob(db_.attachment(), tx_->handle(), load<ISC_QUAD>(p));
            row[i] = out->getSubType(&st, i) == isc_blob_text ? QVariant(QString::fromUtf8(bytes)) : QVariant(bytes);
            break;
        }
        default:
            // Types without a case, such as SQL_INT128, fail here rather than pass for null.
            throw Error(QStringLiteral("Column %1 has a type this program cannot read").arg(fieldNames_[i]));
        }
    }
    st.check("Cannot read a row");
    rows_.push_back(std::move(row));
}

// Returns fewer than count only when the rows run out. If exactly count were left, the cursor
// stays open and the next call returns 0 and closes it.
int Query::fetchMore(int count)
{
    const int first = rowCount();
    int fetched = 0;
    while (cursor_ && fetched < count) {
        Status st;
        const int rc = cursor_->fetchNext(&st, stmt_->outBuffer.data());
        if (rc == Firebird::IStatus::RESULT_OK) {
            appendRow();
            ++fetched;
            continue;
        }
        if (rc != Firebird::IStatus::RESULT_NO_DATA)
            st.check(QStringLiteral("Fetch failed: %1").arg(sql_));
        closeCursor(); // all rows are here
    }
    if (fetched > 0)
        emit rowsFetched(first, fetched);
    return fetched;
}

// Ends because fetchMore closes the cursor at the last row. Listeners get the rows in batches of
// up to 256.
void Query::fetchAll()
{
    while (cursor_)
        fetchMore(256);
}

void Query::close()
{
    // Noted first, as the next lines clear both things isOpen() looks at. The statement and field
    // names are kept.
    const bool wasOpen = isOpen();
    closeCursor();
    rows_.clear();
    // Set directly, so closing sends closed() but no currentRowChanged.
    current_ = -1;
    if (wasOpen)
        emit closed();
}

void Query::commit()
{
    if (tx_->access() == Access::TemporaryTables)
        return; // it lasts as long as the connection; the rest of the result stays readable
    if (cursor_ && tx_->access() == Access::ReadOnly) {
        tx_->commitRetaining(); // a grid may still read from the open cursor
        return;
    }
    // Committing ends the cursor, so waiting rows must be read first. In a shared transaction the
    // commit also covers the caller's other work.
    fetchAll();
    tx_->commit();
}

void Query::rollback()
{
    // Unlike commit, this discards the fetched rows too.
    close();
    tx_->rollback();
}

// If two columns share a name, the first one wins.
int Query::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < fieldNames_.size(); ++i)
        if (fieldNames_[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void Query::setCurrent(int row)
{
    if (row == current_)
        return;
    current_ = row;
    emit currentRowChanged(row);
}

// Stepping past the last row leaves current_ at rowCount(): with 3 rows, index 2 moves to 3 and
// eof() holds. Further calls change nothing.
void Query::next()
{
    if (eof())
        return;
    if (current_ + 1 >= rowCount())
        fetchMore(1);
    setCurrent(current_ + 1 < rowCount() ? current_ + 1 : rowCount());
}

void Query::first()
{
    setCurrent(rows_.empty() ? -1 : 0);
}

bool Query::moveTo(int row)
{
    if (row < 0)
        return false;
    // With 256 rows fetched, moving to row 500 asks for 245 more. If they do not suffice, the
    // current row stays where it was.
    if (row >= rowCount())
        fetchMore(row + 1 - rowCount());
    if (row >= rowCount())
        return false;
    setCurrent(row);
    return true;
}

QVariant Query::value(const QString& field) const
{
    const int column = fieldIndex(field);
    if (column < 0)
        throw Error(QStringLiteral("Field %1 not found in: %2").arg(field, sql_));
    return value(column);
}

QVariant Query::value(int column) const
{
    if (eof())
        throw Error(QStringLiteral("No current row in: %1").arg(sql_));
    return valueAt(current_, column);
}

// Independent of the current row, so a view can read any fetched row without moving it.
QVariant Query::valueAt(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= fieldCount())
        throw Error(QStringLiteral("No field %1 in row %2 of: %3").arg(column).arg(row).arg(sql_));
    return rows_[size_t(row)][size_t(column)];
}

} // namespace fb
