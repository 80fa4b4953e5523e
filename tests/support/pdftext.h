#pragma once
// The text of a printed PDF job, for tests that read back what a document printed.

#include <QByteArray>
#include <QString>

// The job's text by pdftotext; empty when the job is no PDF or pdftotext is not installed.
QString pdfText(const QByteArray& job);
// Whether pdfText can read anything here.
bool canReadPdf();
