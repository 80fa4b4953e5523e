/*
 * Defines and creates three work tables for a terminal number. One column array serves them all:
 * workTableColumns() turns it, whole or cut short, into SQL text, and workTableName() adds the
 * number to a base name. ensureWorkTables() combines the two, asking the system tables what exists
 * under each name before it creates, replaces or keeps a table. Every statement that changes a
 * table runs in its own transaction, so a retry starts from what is really committed.
 */
#include "app/data/worktables.h"
#include "platform/firebird/query.h"
#include "platform/firebird/retry.h"
#include "platform/firebird/transaction.h"

#include <QStringList>
#include <array>
#include <stdexcept>
#include <string_view>

namespace kova {

namespace {

// Both views point at string literals, which live as long as the program, so nothing is copied.
struct Column {
    std::string_view name;
    std::string_view type;
};

// The sale work table, in the column order that TABLEDATA repeats after its TABLENO.
constexpr std::array<Column, 27> temprColumns{{
    {"BARCODE", "VARCHAR(100)"},
    {"PIC", "BLOB SUB_TYPE 0 SEGMENT SIZE 160"},
    {"NAME", "VARCHAR(50)"},
    {"QTY", "DECIMAL(12,2)"},
    {"USERS", "VARCHAR(50)"},
    {"COST", "DECIMAL(12,2)"},
    {"PROFIT", "DECIMAL(12,2)"},
    {"PRICE", "DECIMAL(12,2)"},
    {"TENDER", "DECIMAL(12,2)"},
    {"CHANGE", "DECIMAL(12,2)"},
    {"VATRATE", "VARCHAR(10)"},
    {"VATAMOUNT", "DECIMAL(12,2)"},
    {"TOTAL", "DECIMAL(12,2)"},
    {"PLACED", "VARCHAR(1)"},
    {"POP", "VARCHAR(1)"},
    {"KP", "INTEGER"},
    {"ACCOUNTNO", "FLOAT"},
    {"ACCOUNTNAME1", "VARCHAR(60)"},
    {"ENDOFSALE", "VARCHAR(1)"},
    {"AUTOMANUFACTURE", "VARCHAR(1)"},
    {"REPORTTO", "VARCHAR(50)"},
    {"PACKSIZE", "DECIMAL(12,4)"},
    {"DATE_", "DATE"},
    {"TIME_", "TIME"},
    {"RND", "FLOAT"},
    {"STOCKTAKECAT", "VARCHAR(25)"},
    {"DEPARTMENT", "VARCHAR(50)"},
}};

// The kitchen and consolidation tables are the sale table cut after ENDOFSALE.
constexpr std::size_t printColumnCount = 19;
// Index 18 must be ENDOFSALE. Adding or removing a column before it stops the build until
// printColumnCount is adjusted, instead of silently shifting the cut.
static_assert(temprColumns[printColumnCount - 1].name == "ENDOFSALE");

// Makes a view, not a copy, so the text must outlive the result. The length is passed along
// because a string_view need not end in a null character.
QLatin1StringView latin1(std::string_view text)
{
    return QLatin1StringView(text.data(), static_cast<qsizetype>(text.size()));
}

// Upper case matters: Firebird stores unquoted names in upper case, and tableKind() compares the
// name with the stored one exactly.
std::string_view baseName(WorkTable table)
{
    switch (table) {
    case WorkTable::Tempr:
        return "TEMPR";
    case WorkTable::Kitpr:
        return "KITPR";
    case WorkTable::Consolepr:
        return "CONSOLEPR";
    }
    Q_UNREACHABLE();
}

} // namespace

// Kitpr with terminal 12 gives "KITPR12". A minus sign would not be valid in an unquoted table
// name, hence the check.
QString workTableName(WorkTable table, int terminal)
{
    if (terminal < 0)
        throw std::invalid_argument("terminal number must not be negative");
    return latin1(baseName(table)) + QString::number(terminal);
}

// Tempr gets 27 definitions, the other two the first 19, as in "BARCODE VARCHAR(100), PIC BLOB
// ...", without a trailing comma.
QString workTableColumns(WorkTable table)
{
    const std::size_t count = table == WorkTable::Tempr ? temprColumns.size() : printColumnCount;
    QStringList definitions;
    for (std::size_t i = 0; i < count; ++i)
        definitions << latin1(temprColumns[i].name) + u' ' + latin1(temprColumns[i].type);
    return definitions.join(QStringLiteral(", "));
}

namespace {

enum class TableKind { Missing, Temporary, Ordinary };

// Only type 4 counts as Temporary. A type 5 table, which loses its rows at each commit, is
// reported as Ordinary and so gets replaced like a permanent one.
TableKind tableKind(fb::Database& db, const QString& name)
{
    fb::Query q(db, fb::Access::ReadOnly);
    q.setSql(QStringLiteral("select RDB$RELATION_TYPE from RDB$RELATIONS where RDB$RELATION_NAME = :NAME"));
    q.setParam(QStringLiteral("NAME"), name);
    q.open();
    // Relation types 4 and 5 are global temporary tables (rows kept per connection, per transaction).
    const TableKind kind = q.eof() ? TableKind::Missing
                           : q.value(0).toInt() == 4 ? TableKind::Temporary
                                                      : TableKind::Ordinary;
    q.close();
    return kind;
}

// Commits before returning, so a drop is finished before the create of the same name begins.
void runDdl(fb::Database& db, const QString& sql)
{
    fb::Transaction tx(db);
    fb::Query q(tx);
    q.setSql(sql);
    q.exec();
    tx.commit();
}

// Enough tries for a handful of tills starting together, each waiting a little longer.
constexpr int ddlAttempts = 12;

} // namespace

void ensureWorkTables(fb::Database& db, int terminal)
{
    for (WorkTable table : {WorkTable::Tempr, WorkTable::Kitpr, WorkTable::Consolepr}) {
        const QString name = workTableName(table, terminal);
        // The whole decision is repeated on a retry, including the look at the system tables. If
        // the drop succeeded and the create then met a conflict, the next try finds the table
        // Missing and goes straight to creating it.
        fb::retryOnConflict(
            [&] {
                switch (tableKind(db, name)) {
                case TableKind::Temporary:
                    return;
                case TableKind::Ordinary:
                    runDdl(db, "drop table " + name);
                    [[fallthrough]];
                case TableKind::Missing:
                    try {
                        // "on commit preserve rows" is what makes the table type 4. Without it the
                        // next start would take the table for Ordinary and replace it.
                        runDdl(db, "create global temporary table " + name + "(" + workTableColumns(table)
                                       + ") on commit preserve rows");
                    } catch (const fb::Error&) {
                        // Another program with this terminal number may have made it meanwhile.
                        if (tableKind(db, name) != TableKind::Temporary)
                            throw;
                    }
                }
            },
            ddlAttempts);
    }
}

} // namespace kova
