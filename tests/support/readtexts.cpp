/*
 * Joins the files in the given order, skipping those that cannot be opened.
 */
#include "tests/support/readtexts.h"

#include <QFile>

QString readTexts(const QStringList& files)
{
    QString text;
    for (const QString& path : files) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(f.readAll());
    }
    return text.trimmed();
}
