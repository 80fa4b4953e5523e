#pragma once
// Where the folders the system names by Windows paths are on this machine.
#include <QString>
#include <QStringList>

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

// The folders holding the installed defaults of the kova folder's files of one kind
// ("templates", "pictures"), in the order they are looked in: KOVA_<KIND> when set, then
// share/kova/<kind> beside the program's folder (where the package and cmake --install put
// them, wherever the tree was unpacked), then the source tree's folder, so that a checkout runs
// without installing.
QStringList installedDefaultFolders(const QString& kind);

// The installed default of fileName of that kind; empty when there is none.
QString installedDefault(const QString& kind, const QString& fileName);

// The kova folder's fileName. When the kova folder has none, the installed default is copied
// there first: the copy is the site's own to edit. Empty when there is neither; throws
// SettingsError when the folder cannot be made or the copy fails.
QString kovaFileOrDefault(const QString& kind, const QString& fileName);

} // namespace kova
