/*
 * Replaces named parameters by "?" in one pass over the SQL text, noting the upper-case name
 * behind each mark. Quoted runs and comments are copied whole, so a colon inside them starts no
 * parameter. For "A = :id OR B = :Id" the text becomes "A = ? OR B = ?" and positions holds ID
 * twice.
 */
#include "platform/firebird/params.h"

namespace fb {

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == '_' || c == '$';
}

// Copies a quoted run starting at sql[i] (the opening quote) up to and including its closing
// quote; a doubled quote inside stands for itself. Returns the index after the run.
qsizetype copyQuoted(const QString& sql, qsizetype i, QString& out)
{
    const QChar quote = sql[i];
    qsizetype j = i + 1;
    while (j < sql.size()) {
        if (sql[j] == quote) {
            // In 'it''s' the quote after "it" has a twin, so both are skipped and the run ends at
            // the last quote. Without a closing quote the run reaches the end of the text.
            if (j + 1 < sql.size() && sql[j + 1] == quote) {
                j += 2;
                continue;
            }
            ++j;
            break;
        }
        ++j;
    }
    out += QStringView(sql).mid(i, j - i);
    return j;
}

} // namespace

RewrittenSql rewriteParameters(const QString& sql)
{
    RewrittenSql result;
    QString& out = result.sql;
    out.reserve(sql.size());
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == '\'' || c == '"') {
            i = copyQuoted(sql, i, out);
        } else if (c == '-' && next == '-') {
            qsizetype end = sql.indexOf('\n', i);
            end = end < 0 ? n : end;
            out += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == '/' && next == '*') {
            qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == ':' && next == ':') {
            // Both colons go at once, or the second would start a parameter in "::NAME".
            out += QStringLiteral("::");
            i += 2;
        } else if (c == ':' && isNameChar(next)) {
            qsizetype end = i + 1;
            while (end < n && isNameChar(sql[end]))
                ++end;
            result.positions.append(sql.mid(i + 1, end - i - 1).toUpper());
            out += '?';
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return result;
}

} // namespace fb
