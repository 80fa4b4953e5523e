#include "platform/printing/printing.h"

#include <cups/cups.h>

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
    static const QString notFound = QStringLiteral("Printer not found");
    // libcups reads an absent name as "the default printer", which is not what was asked for.
    if (printer.isEmpty())
        throw PrinterError(notFound);

    Http http = connectToServer();
    const QByteArray name = printer.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(http.get(), name.constData(), nullptr);
    if (!dest)
        throw PrinterError(notFound);
    cupsFreeDests(1, dest);

    static constexpr char title[] = "MyDocument";
    const int job = cupsCreateJob(http.get(), name.constData(), title, 0, nullptr);
    if (job == 0)
        throw PrinterError(lastCupsError());

    const bool sent = cupsStartDocument(http.get(), name.constData(), job, title, CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE
        && cupsWriteRequestData(http.get(), bytes.constData(), size_t(bytes.size())) == HTTP_STATUS_CONTINUE
        && cupsFinishDocument(http.get(), name.constData()) == IPP_STATUS_OK;
    if (sent)
        return;

    const QString message = lastCupsError();
    // Left alone, the half-sent job would wait in the queue until the scheduler times it out. The
    // first connection may be mid-request, so cancel on a fresh one; if that fails too, the
    // scheduler's time-out still ends the job, and the refusal is what the caller must hear.
    if (Http again = tryConnect())
        cupsCancelJob2(again.get(), name.constData(), job, 0);
    throw PrinterError(message);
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
