#include "platform/printing/printing.h"
#include "platform/printing/escpos.h"

#include <QDeadlineTimer>
#include <QThread>
#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kova {

namespace {

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

struct DestFree {
    int count;
    void operator()(cups_dest_t* dests) const { cupsFreeDests(count, dests); }
};
using Dests = std::unique_ptr<cups_dest_t, DestFree>;

constexpr int connectTimeoutMs = 30000;

// A connection of our own for each call: nothing cached outlives a change of CUPS_SERVER, and a
// failed request cannot leave a shared connection half way through a document.
Http tryConnect()
{
    return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             connectTimeoutMs, nullptr));
}

Http connectToServer()
{
    Http http = tryConnect();
    if (!http)
        throw PrinterError(QStringLiteral("Cannot reach the print server %1: %2")
                               .arg(QString::fromUtf8(cupsServer()), QString::fromLocal8Bit(std::strerror(errno))));
    return http;
}

QString lastCupsError()
{
    const QString message = QString::fromUtf8(cupsLastErrorString());
    return message.isEmpty() ? QStringLiteral("The print server refused the job") : message;
}

QString notFound()
{
    return QStringLiteral("Printer not found");
}

// Sends bytes as one job of format application/vnd.cups-raw; returns the job's id. An empty
// name or one that the server does not know throws PrinterError("Printer not found"); a job the
// spooler refuses is cancelled and throws PrinterError with the spooler's message.
int submitRawJob(http_t* http, const QString& printer, const QByteArray& bytes, const QByteArray& title)
{
    // libcups reads an absent name as "the default printer", which is not what was asked for.
    if (printer.isEmpty())
        throw PrinterError(notFound());

    const QByteArray name = printer.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(http, name.constData(), nullptr);
    if (!dest)
        throw PrinterError(notFound());
    cupsFreeDests(1, dest);

    const int job = cupsCreateJob(http, name.constData(), title.constData(), 0, nullptr);
    if (job == 0)
        throw PrinterError(lastCupsError());

    const bool sent = cupsStartDocument(http, name.constData(), job, title.constData(), CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE
        && cupsWriteRequestData(http, bytes.constData(), size_t(bytes.size())) == HTTP_STATUS_CONTINUE
        && cupsFinishDocument(http, name.constData()) == IPP_STATUS_OK;
    if (sent)
        return job;

    const QString message = lastCupsError();
    // Left alone, the half-sent job would wait in the queue until the scheduler times it out. The
    // first connection may be mid-request, so cancel on a fresh one; if that fails too, the
    // scheduler's time-out still ends the job, and the refusal is what the caller must hear.
    if (Http again = tryConnect())
        cupsCancelJob2(again.get(), name.constData(), job, 0);
    throw PrinterError(message);
}

struct JobState {
    bool finished = false;       // completed, or gone from the spooler's list
    bool failed = false;         // aborted or cancelled
    bool printerStopped = false; // waits for an operator to start the printer again
    QString message;             // the printer's last word on the job
};

JobState jobState(http_t* http, int job)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    const std::unique_ptr<ipp_t, decltype(&ippDelete)> owned(response, &ippDelete);
    JobState state;
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
        // A scheduler that keeps no job history forgets a job as soon as it has ended.
        state.finished = true;
        return state;
    }
    if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw PrinterError(QStringLiteral("Cannot follow the print job: %1").arg(lastCupsError()));
    if (ipp_attribute_t* message = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
        state.message = QString::fromUtf8(ippGetString(message, 0, nullptr));
    if (ipp_attribute_t* reasons = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(reasons); ++i)
            if (std::strcmp(ippGetString(reasons, i, nullptr), "printer-stopped") == 0)
                state.printerStopped = true;
    const int value = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
    state.finished = value == IPP_JSTATE_COMPLETED;
    state.failed = value == IPP_JSTATE_ABORTED || value == IPP_JSTATE_CANCELED;
    state.printerStopped = state.printerStopped || value == IPP_JSTATE_STOPPED;
    if (state.failed && state.message.isEmpty())
        state.message = QStringLiteral("the print server ended the job");
    return state;
}

QList<ReceiptPrinter>& receiptTypePrinters()
{
    static QList<ReceiptPrinter> printers;
    return printers;
}

// A connection for a job to printer; no printer named is "Printer not found" whether or not a
// print server runs.
Http connectForJob(const QString& printer)
{
    if (printer.isEmpty())
        throw PrinterError(notFound());
    return connectToServer();
}

} // namespace

QStringList installedPrinters()
{
    Http http = connectToServer();
    cups_dest_t* list = nullptr;
    const int count = cupsGetDests2(http.get(), &list);
    const Dests dests(list, DestFree{count});
    // A server without printers answers "not found"; anything else that is not OK is a failure.
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        throw PrinterError(QStringLiteral("Cannot list the printers: %1").arg(lastCupsError()));

    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Instances (lpoptions "name/instance") are option sets of a printer, not printers.
        if (list[i].instance == nullptr)
            names.append(QString::fromUtf8(list[i].name));
    }
    return names;
}

void rawPrintJob(const QString& printer, const QByteArray& bytes)
{
    Http http = connectForJob(printer);
    submitRawJob(http.get(), printer, bytes, "MyDocument");
}

void printRawDocument(const QString& printer, const QByteArray& bytes, const QString& title, int timeoutMs)
{
    Http http = connectForJob(printer);
    const int job = submitRawJob(http.get(), printer, bytes, title.toUtf8());
    const QDeadlineTimer deadline(timeoutMs);
    // Short waits first: a receipt is usually taken within a few tens of milliseconds.
    unsigned long pauseMs = 10;
    for (;;) {
        const JobState state = jobState(http.get(), job);
        if (state.finished)
            return;
        if (state.failed)
            throw PrinterError(QStringLiteral("%1 did not print the job: %2").arg(printer, state.message));
        if (state.printerStopped)
            throw PrinterError(QStringLiteral("%1 is stopped (%2); the job waits in its queue").arg(printer, state.message));
        if (deadline.hasExpired())
            throw PrinterError(QStringLiteral("%1 has not printed the job within %2 s (%3); the job stays in its queue")
                                   .arg(printer)
                                   .arg(timeoutMs / 1000.0)
                                   .arg(state.message.isEmpty() ? QStringLiteral("no answer") : state.message));
        QThread::msleep(std::min<unsigned long>(pauseMs, std::max<qint64>(1, deadline.remainingTime())));
        pauseMs = std::min<unsigned long>(pauseMs * 2, 100);
    }
}

void setReceiptTypePrinters(const QList<ReceiptPrinter>& printers)
{
    receiptTypePrinters() = printers;
}

std::optional<int> escposDots(const QString& printer)
{
    for (const ReceiptPrinter& listed : receiptTypePrinters())
        if (listed.name == printer)
            return listed.dots;
    if (printer.isEmpty())
        throw PrinterError(notFound());
    Http http = connectToServer();
    cups_dest_t* dest = cupsGetNamedDest(http.get(), printer.toUtf8().constData(), nullptr);
    if (!dest)
        throw PrinterError(notFound());
    // The scheduler's own description of a queue that has no driver and passes every job to the
    // device as it is.
    const char* model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options);
    const bool raw = model && std::strcmp(model, "Local Raw Printer") == 0;
    cupsFreeDests(1, dest);
    return raw ? std::optional<int>(escpos::dots80mm) : std::nullopt;
}

DefaultPrinter& DefaultPrinter::instance()
{
    static DefaultPrinter printer;
    return printer;
}

QString DefaultPrinter::name() const
{
    if (chosen_)
        return *chosen_;
    Http http = connectToServer();
    cups_dest_t* dest = cupsGetNamedDest(http.get(), nullptr, nullptr);
    if (!dest)
        return {};
    const QString name = QString::fromUtf8(dest->name);
    cupsFreeDests(1, dest);
    return name;
}

void DefaultPrinter::switchTo(const QString& printer)
{
    emit switched(printer);
    if (printer.isEmpty())
        return; // no printer is installed without a name
    // Without a print server no printer is installed, so no name matches and nothing changes;
    // a document printed next reports the server itself.
    QStringList installed;
    try {
        installed = installedPrinters();
    } catch (const PrinterError&) {
        return;
    }
    if (installed.contains(printer))
        chosen_ = printer;
}

} // namespace kova
