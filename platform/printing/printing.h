#pragma once
// Printers through the CUPS server that libcups finds (CUPS_SERVER, client.conf, the local
// scheduler): the list of installed printers, raw jobs that pass bytes to the device untouched
// (how the receipt printer's cash drawer is opened), and the program's default printer, which is
// the program's own choice and never the system-wide CUPS default.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QList>
#include <optional>
#include <stdexcept>

namespace kova {

// A printer that is not installed, a print server that cannot be reached, or a job that the
// spooler refused; the message says which, in CUPS's own words where it gave some.
class PrinterError : public std::runtime_error {
public:
    explicit PrinterError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The names of the CUPS destinations (printers and classes). Throws PrinterError when the
// server cannot be reached or does not answer.
QStringList installedPrinters();

// Sends bytes as one job titled "MyDocument" of format application/vnd.cups-raw. An empty name or
// one that the server does not know throws PrinterError("Printer not found"); a job the spooler
// refuses is cancelled and throws PrinterError with the spooler's message.
void rawPrintJob(const QString& printer, const QByteArray& bytes);

// Sends a document as one raw job titled `title` and waits until the printer has taken all of it,
// so that a failure reaches the caller instead of the spooler's log. Throws PrinterError as
// rawPrintJob() does; with the spooler's words when the job was aborted or cancelled (a printer
// that dropped the connection) or its printer stopped; and when the job has not been printed
// within timeoutMs (a printer that does not answer), saying that the job stays in its queue.
void printRawDocument(const QString& printer, const QByteArray& bytes, const QString& title, int timeoutMs);

// A receipt-type printer: one that takes ESC/POS, not PDF, and the dots across its roll.
struct ReceiptPrinter {
    QString name;
    int dots = 0;
};

// The printers the program's settings name as receipt-type, for the printers whose queue has a
// driver all the same or whose roll is not 80 mm. Replaces the list given before.
void setReceiptTypePrinters(const QList<ReceiptPrinter>& printers);

// The dots across the roll when documents go to this printer as ESC/POS: a receipt-type printer
// of the list, or a queue without a driver (one that passes raw data only; 80 mm); nullopt for a
// queue with a driver, which gets PDF. Throws PrinterError like rawPrintJob() for a printer that
// is not listed and not installed, or a print server that cannot be reached.
std::optional<int> escposDots(const QString& printer);

// The printer that the program's document printing uses.
class DefaultPrinter : public QObject {
    Q_OBJECT
public:
    static DefaultPrinter& instance();

    // The printer last switched to; until the first switch, the user's CUPS default ("" when
    // there is none).
    QString name() const;
    // Announces the name through switched(), then makes it the default when an installed
    // printer has exactly that name; any other name changes nothing, as does any name while the
    // print server cannot be reached.
    void switchTo(const QString& printer);

signals:
    // Every switch, matching or not, so the till's status field shows the name asked for.
    void switched(const QString& printer);

private:
    DefaultPrinter() = default;
    std::optional<QString> chosen_;
};

inline void setDefaultPrinter(const QString& name)
{
    DefaultPrinter::instance().switchTo(name);
}

inline QString defaultPrinter()
{
    return DefaultPrinter::instance().name();
}

} // namespace kova
