#pragma once
// Where the folders the system names by Windows paths are on this machine.
#include <QString>

namespace kova {

// The value of the environment variable as a cleaned path when it is set and not empty,
// else fallback.
QString environmentPath(const char* variable, const QString& fallback);

// The kova folder (c:\kova): KOVA_DIR, else $XDG_DATA_HOME/kova (~/.local/share when unset).
QString kovaDir();

// The backup folder (c:\kovaback): KOVA_BACKUP_DIR, else "kovaback" beside the kova folder.
QString kovaBackupDir();

// "c:\kova\..." to the kova folder and "c:\kovaback\..." to the backup folder, in any case and
// with either slash; the rest of the path keeps its names with "/" separators. Any other path
// is returned unchanged.
QString mapWindowsPath(const QString& path);

} // namespace kova
