/*
 * Lists the backup files and runs a backup or a restore of the database, with the service's output
 * in a log. The button handlers gather their settings on the screen's thread and hand the work to
 * runService(), which runs it on a second thread while a local event loop keeps the screen alive.
 * busy_ covers that time: it greys the controls and blocks closing. A failure comes back as an
 * exception to the runGuarded() around the handler, and restored_ carries the result to
 * openRestoreScreen().
 */
#include "app/reports/restorescreen.h"
#include "app/data/dm.h"
#include "app/reports/backup.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/touchbutton.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>
#include <exception>

namespace kova {

Trestorefm::Trestorefm(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("restorefm"),
                   .title = QStringLiteral("Restore Data"),
                   .caption = QStringLiteral("Database Restore ..."),
                   .bodyMargins = {24, 20, 24, 24},
                   .bodySpacing = 24},
                  parent),
      dm_(dm),
      database_(dm.reg1.readString(QStringLiteral("DATABASE")))
{
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Backups in %1").arg(QDir::toNativeSeparators(kovaBackupDir())), this));
    files_ = new QListWidget(this);
    files_->setObjectName(QStringLiteral("files"));
    files_->setIconSize({24, 24});
    left->addWidget(files_, 1);
    body()->addLayout(left, 3);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(16);
    backup_ = makeTouchButton(QStringLiteral("Backup data now"), QStringLiteral("backup"), 64, this,
                              [this] { runGuarded([this] { BackupClick(); }); });
    restore_ = makeTouchButton(QStringLiteral("Restore Selected File"), QStringLiteral("restore"), 64, this,
                               [this] { runGuarded([this] { RestoreClick(); }); });
    middle->addWidget(backup_);
    middle->addWidget(restore_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 0); // a service tells no percentage: a busy bar while it runs
    progress_->setTextVisible(false);
    progress_->hide();
    middle->addWidget(progress_);
    middle->addStretch(1);
    body()->addLayout(middle, 2);

    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("log"));
    log_->setReadOnly(true);
    log_->setPlaceholderText(QStringLiteral("Log ..."));
    body()->addWidget(log_, 4);

    finishFrame(&dm_.sm1);
}

// Also runs after a backup attempt, so it empties the list first and leaves the log's text alone.
void Trestorefm::FormActivate()
{
    files_->clear();
    const QDir folder(kovaBackupDir());
    if (!folder.exists()) {
        log_->appendPlainText(QStringLiteral("The backup folder \"%1\" does not exist.").arg(folder.path()));
        return;
    }
    const QFileIconProvider icons;
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.gbk")}, QDir::Files, QDir::Time)) {
        auto* item = new QListWidgetItem(icons.icon(file), file.fileName(), files_);
        // The row shows the bare file name; RestoreClick() reads the full path from UserRole.
        item->setData(Qt::UserRole, file.absoluteFilePath());
    }
}

void Trestorefm::BackupClick()
{
    log_->clear();
    // The worker reads these locals by reference, which holds because runService() returns only
    // after the thread has ended.
    const QString file = nextBackupFile(dm_.reg1, QDateTime::currentDateTime());
    const fb::ServiceLogin login = serviceLogin(dm_.reg1);
    const QString database = database_;
    try {
        runService([&](const fb::ServiceLine& onLine) { fb::backupDatabase(database, file, login, onLine); });
    } catch (...) {
        // A failed run may have left a file in the folder, so the list is read again before the
        // error goes on.
        FormActivate();
        throw;
    }
    log_->appendPlainText(QStringLiteral("The backup was written to %1.").arg(QFileInfo(file).fileName()));
    FormActivate();
}

void Trestorefm::RestoreClick()
{
    const QListWidgetItem* chosen = files_->currentItem();
    const QString file = chosen ? chosen->data(Qt::UserRole).toString() : QString();
    const fb::ServiceLogin login = serviceLogin(dm_.reg1);
    const QString database = database_;
    // The restore replaces this database, so the program's own connection is let go before the
    // service starts.
    dm_.db1.disconnect();
    runService([&](const fb::ServiceLine& onLine) { restoreBackup(login, file, database, onLine); });
    // Reached only when runService() did not throw: a failed restore leaves restored_ false.
    restored_ = true;
    log_->appendPlainText(QStringLiteral("The database was restored from %1.").arg(QFileInfo(file).fileName()));
}

// While busy_ is set a request to close is dropped, because runService() is still waiting inside
// this object.
void Trestorefm::reject()
{
    if (!busy_)
        ScreenFrame::reject();
}

void Trestorefm::setBusy(bool busy)
{
    busy_ = busy;
    backup_->setEnabled(!busy);
    restore_->setEnabled(!busy);
    files_->setEnabled(!busy);
    progress_->setVisible(busy);
}

void Trestorefm::runService(const std::function<void(const fb::ServiceLine&)>& work)
{
    const bool timerWasOn = dm_.backuptimer.isActive();
    dm_.backuptimer.stop();
    setBusy(true);
    std::exception_ptr failure;
    const fb::ServiceLine onLine = [this](const QString& line) {
        // Called on the worker thread. Widgets may be touched only on the screen's thread, so the
        // line is queued there as an event.
        QMetaObject::invokeMethod(this, [this, line] { log_->appendPlainText(line); }, Qt::QueuedConnection);
    };
    QEventLoop wait;
    // The thread uses this function's locals by reference, and thread->wait() keeps them alive
    // until it ends. An exception must not leave the thread's function, so it is parked in
    // failure.
    QThread* thread = QThread::create([&] {
        try {
            work(onLine);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // The quit is queued to the screen's thread, so a thread that ends before wait.exec() begins
    // still ends the loop.
    connect(thread, &QThread::finished, &wait, &QEventLoop::quit);
    thread->start();
    wait.exec();
    thread->wait();
    delete thread;
    QCoreApplication::sendPostedEvents(this); // the last lines, before anything is said of the outcome
    setBusy(false);
    if (timerWasOn)
        dm_.backuptimer.start();
    // Rethrown last, so that the controls and the timer are back in order when the caller sees the
    // failure.
    if (failure)
        std::rethrow_exception(failure);
}

bool openRestoreScreen(Tdm& dm)
{
    Trestorefm screen(dm);
    Dialogs::current().showModal(screen);
    return screen.restored();
}

} // namespace kova
