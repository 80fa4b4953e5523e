#include "platform/process/termination.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace kova {

namespace {

std::atomic<bool> terminating{false};

sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void waitForTermination(sigset_t set)
{
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            continue;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            std::_Exit(128 + signal); // nothing has started that could be left half done
        // Queued: it runs on the application's thread, between two pieces of its work. exit(), not
        // quit(): a window that refuses to close (a till with a sale) must not keep the program.
        QMetaObject::invokeMethod(
            app,
            [] {
                terminating = true;
                QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    }
}

} // namespace

void quitOnTerminationSignals()
{
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(waitForTermination, set).detach();
}

int execUntilTerminated()
{
    // A signal taken in a loop that start-up ran (a message box, say) ended that loop; the main
    // loop must not start afresh and carry on.
    return terminating ? 0 : QCoreApplication::exec();
}

} // namespace kova
