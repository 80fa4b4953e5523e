/*
 * Gets the text of a PDF job by running pdftotext on a temporary copy. Other data, a missing tool
 * or a failed write give an empty string; canReadPdf tells whether the tool is there.
 */
#include "tests/support/pdftext.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

QString pdfText(const QByteArray& job)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (!job.startsWith("%PDF") || pdftotext.isEmpty())
        return {};
    QTemporaryFile file;
    if (!file.open() || file.write(job) != job.size())
        return {};
    file.close();
    QProcess p;
    p.start(pdftotext, {file.fileName(), QStringLiteral("-")});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool canReadPdf()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}
