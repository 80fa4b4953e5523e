/*
 * Walks the script once, gathering text until the current terminator closes a statement. Quoted
 * text and comments are consumed whole before the terminator is looked for, so one inside them
 * ends nothing. SET TERM changes the terminator and is not returned.
 */
#include "platform/firebird/script.h"

#include <QRegularExpression>

namespace fb {

QStringList splitScript(const QString& script)
{
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    QString terminator = QStringLiteral(";");
    QString current;
    const qsizetype n = script.size();

    auto finish = [&] {
        const QString statement = current.trimmed();
        current.clear();
        if (statement.isEmpty())
            return;
        const auto m = setTerm.match(statement);
        if (m.hasMatch())
            terminator = m.captured(1);
        else
            statements.append(statement);
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = script[i];
        const QChar next = i + 1 < n ? script[i + 1] : QChar();
        if (c == '\'' || c == '"') {
            qsizetype j = i + 1;
            // A doubled quote belongs to the text and is stepped over as a pair: in 'it''s' the
            // scan jumps from index 3 to 5 and stops at the closing quote at 6.
            while (j < n && !(script[j] == c && (j + 1 >= n || script[j + 1] != c)))
                j += script[j] == c ? 2 : 1;
            current += QStringView(script).mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == '-' && next == '-') {
            qsizetype end = script.indexOf('\n', i);
            i = end < 0 ? n : end; // comments are dropped
        } else if (c == '/' && next == '*') {
            qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            // The space keeps the words on both sides of the comment apart.
            current += ' ';
        } else if (QStringView(script).mid(i).startsWith(terminator)) {
            i += terminator.size();
            finish();
        } else {
            current += c;
            ++i;
        }
    }
    // The last statement may lack a terminator.
    finish();
    return statements;
}

} // namespace fb
