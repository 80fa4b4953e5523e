#pragma once
// Ending the program cleanly when the system asks it to: SIGTERM (a logout, a shutdown,
// kill PID) and SIGINT (Ctrl+C). Left to their defaults, or to the database engine's own
// handlers, they either kill the program in the middle of whatever it writes or leave it looking
// alive with its connection shut. Instead the application is asked to quit, which it does once the
// work in hand (a posting, say) has returned to the event loop: the program then ends through its
// normal path, closing its connection.

namespace kova {

// Blocks SIGTERM and SIGINT in the calling thread, and so in every thread started after it (the
// database engine's among them), and starts one thread of its own that waits for them and asks
// the application (QCoreApplication) to quit. Call it first in main, before any thread starts.
void quitOnTerminationSignals();

// QCoreApplication::exec(), or 0 at once when a termination signal already ended the event
// loops that start-up ran (while it showed a message, say).
int execUntilTerminated();

} // namespace kova
