#pragma once
// Errors of the database layer. A database error keeps the codes of Firebird's status vector,
// its SQLSTATE and its interpreted text, so callers can branch on a code (an update conflict is
// retried, everything else is reported) and show the database's own words.

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace fb {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message, std::vector<intptr_t> codes = {}, QString sqlState = {});

    QString message() const { return QString::fromUtf8(what()); }
    // The error codes (isc_*) of the status vector, outermost first; empty for errors that this
    // layer raises itself before anything reaches the database.
    const std::vector<intptr_t>& codes() const { return codes_; }
    bool has(intptr_t code) const;
    const QString& sqlState() const { return sqlState_; }
    // An update conflict, a lock conflict or time-out, or a deadlock: the work may succeed when retried in a
    // new transaction.
    bool isUpdateConflict() const;

    // What the codes of a failed attachment tell about its cause.
    enum class AttachFailure {
        Other,
        CannotOpenFile,    // the engine could not open the file (missing, no permission)
        NotADatabase,      // the file opened but is not a database
        NoWriteAccess,     // the file may only be read
        ServerUnreachable, // no network connection to the server
        LoginRefused,      // the user name or password was refused
        InUse,             // another process has the file open with the embedded engine
    };
    AttachFailure attachFailure() const;

private:
    std::vector<intptr_t> codes_;
    QString sqlState_;
};

} // namespace fb
