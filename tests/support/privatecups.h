#pragma once
// A private CUPS scheduler (scripts/private-cupsd) in a folder of its own with three raw queues,
// each on a socket device whose far end is a loopback listener of this process that keeps every
// connection's bytes as one received job. The listeners run on threads of their own, so a job
// completes while the test waits for it. CUPS_SERVER points at the scheduler for the fixture's
// lifetime, so libcups and Qt's printing both print there. cupsd is stopped on destruction, and
// dies with the test process if that ends first.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class PrivateCups {
public:
    // CUPS printer names may not hold spaces.
    static inline const QString receiptPrinter = QStringLiteral("receipt_printer");
    static inline const QString kitchen1 = QStringLiteral("kitchen_1");
    static inline const QString kitchen2 = QStringLiteral("kitchen_2");

    // Throws std::runtime_error with cupsd's or lpadmin's own words when anything fails to start.
    PrivateCups();
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // The scheduler's socket, the value of CUPS_SERVER.
    QString server() const;

    // Adds a queue with a driver, as an office printer has: it takes PDF and passes it to its
    // device unchanged.
    void addPdfQueue(const QString& name);
    // Adds a raw queue whose device reads bytesBeforeDrop bytes of each job and then drops the
    // connection, as a printer switched off mid-job does; what it read counts as a job.
    void addDroppingQueue(const QString& name, int bytesBeforeDrop);

    // Jobs a queue's device has received completely, oldest first.
    QList<QByteArray> jobs(const QString& queue) const;
    // Runs the event loop until the queue has received count jobs; false if that takes longer
    // than 20 s (the jobs are then missing, not slow).
    bool waitForJobs(const QString& queue, int count);

    // Makes the queue refuse new jobs, as an operator's "cupsreject" does.
    void rejectJobs(const QString& queue);
    // Deletes the queue from the scheduler, as if the printer had been uninstalled.
    void removeQueue(const QString& queue);

private:
    class Device;
    void startScheduler();
    // A queue on a new device; extra are lpadmin's further arguments (a driver).
    void addQueue(const QString& name, int bytesBeforeDrop = -1, const QStringList& extra = {});
    void runClient(const QString& program, const QStringList& arguments);
    void stopScheduler();

    QTemporaryDir dir_;
    QProcess cupsd_;
    QByteArray previousServer_;
    bool hadServer_ = false;
    QHash<QString, std::shared_ptr<Device>> devices_;
};
