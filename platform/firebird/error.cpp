/*
 * Turns Firebird's status vectors into exceptions and sorts those by cause. A Status receives the
 * outcome of an API call; check() converts a failure through error() into an Error with text,
 * codes and SQLSTATE, and the Error answers isUpdateConflict() and attachFailure() from the codes
 * alone. The code also picks the embedded engine's folders, once per process, through environment
 * variables.
 */
#include "platform/firebird/error.h"
#include "platform/firebird/api.h"

#include <ibase.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fb {

Error::Error(const QString& message, std::vector<intptr_t> codes, QString sqlState)
    : std::runtime_error(message.toStdString()), codes_(std::move(codes)), sqlState_(std::move(sqlState))
{
}

bool Error::has(intptr_t code) const
{
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool Error::isUpdateConflict() const
{
    return has(isc_update_conflict) || has(isc_deadlock) || has(isc_lock_conflict) || has(isc_lock_timeout);
}

// One failure can carry several codes, so the order of the tests decides: with both isc_login and
// isc_network_error the answer is LoginRefused.
Error::AttachFailure Error::attachFailure() const
{
    if (has(isc_login))
        return AttachFailure::LoginRefused;
    if (has(isc_network_error))
        return AttachFailure::ServerUnreachable;
    if (has(isc_no_priv))
        return AttachFailure::NoWriteAccess;
    if (has(isc_already_opened))
        return AttachFailure::InUse;
    if (has(isc_bad_db_format))
        return AttachFailure::NotADatabase;
    if (has(isc_io_error))
        // Opened but unreadable as a database (too short, not its format), or not opened at all.
        return has(isc_io_open_err) ? AttachFailure::CannotOpenFile : AttachFailure::NotADatabase;
    return AttachFailure::Other;
}

namespace detail {

Firebird::IMaster* master()
{
    static Firebird::IMaster* m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil* util()
{
    return master()->getUtilInterface();
}

Status::Status() : CheckStatusWrapper(master()->getStatus()) {}

Status::~Status()
{
    status->dispose();
}

bool Status::failed() const
{
    // Only the error bit is tested, so a call that left just warnings has not failed.
    return (getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

Error Status::error(const QString& doing) const
{
    const intptr_t* vector = getErrors();
    std::vector<intptr_t> codes;
    // An entry is a kind and one value, but isc_arg_cstring has two. For gds, C, cstring, 5,
    // pointer, end: C is recorded, length and pointer are skipped, and p lands on the end mark.
    // Without the extra step the pointer would be read as a kind.
    for (const intptr_t* p = vector; *p != isc_arg_end;) {
        const intptr_t kind = *p++;
        if (kind == isc_arg_gds)
            codes.push_back(*p);
        if (kind == isc_arg_cstring)
            ++p; // length, then the pointer
        ++p;
    }

    char state[FB_SQLSTATE_SIZE] = {};
    fb_sqlstate(state, vector);

    QString text;
    char line[1024];
    const ISC_STATUS* cursor = vector;
    // Each call formats one message and moves cursor on to the next; 0 means none are left.
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!text.isEmpty())
            text += '\n';
        text += QString::fromUtf8(line);
    }
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    return Error(doing.isEmpty() ? text : doing + ": " + text, std::move(codes), QString::fromLatin1(state));
}

void Status::check(const QString& doing)
{
    if (failed()) {
        // Built before clearException(), which wipes the vector that text and codes are read from.
        Error e = error(doing);
        clearException();
        throw e;
    }
}

static bool usableFolder(const char* path)
{
    struct stat st {};
    if (stat(path, &st) != 0)
        return errno == ENOENT; // the engine creates it
    return S_ISDIR(st.st_mode) && access(path, R_OK | W_OK | X_OK) == 0;
}

void prepareEmbeddedEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The engine shares its lock files in /tmp/firebird; when another user made that folder
        // first this user cannot use it, so give the engine a folder of this user's own.
        if (std::getenv("FIREBIRD_LOCK") || usableFolder("/tmp/firebird"))
            return;
        // With XDG_RUNTIME_DIR=/run/user/1000 the folder is /run/user/1000/kova-firebird; with it
        // unset or empty, user 1000 gets /tmp/kova-firebird-1000.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string base = runtime && *runtime ? std::string(runtime) + "/kova-firebird"
                                                     : "/tmp/kova-firebird-" + std::to_string(getuid());
        mkdir(base.c_str(), 0700);
        setenv("FIREBIRD_LOCK", base.c_str(), 1);
        if (!std::getenv("FIREBIRD_TMP"))
            setenv("FIREBIRD_TMP", base.c_str(), 1);
    });
}

} // namespace detail
} // namespace fb
