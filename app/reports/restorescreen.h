#pragma once
// The backup and restore screen: the backups in the backup folder, "Backup data now",
// "Restore Selected File" and the log of the database service's lines. The service runs on a
// thread of its own while the screen shows its progress; the screen cannot be closed until it
// has finished.

#include "platform/widgets/screenframe.h"

#include <functional>

class QListWidget;
class QPlainTextEdit;
class QProgressBar;

namespace kova {

class Tdm;
class TouchButton;

class Trestorefm : public ScreenFrame {
    Q_OBJECT
public:
    explicit Trestorefm(Tdm& dm, QWidget* parent = nullptr);

    // The backup folder's "*.gbk" files, newest first.
    void FormActivate() override;
    void BackupClick();
    void RestoreClick();

    // A restore went through: the database was replaced and is not connected.
    bool restored() const { return restored_; }

    QListWidget* files() const { return files_; }
    QPlainTextEdit* log() const { return log_; }

public slots:
    void reject() override;

private:
    // Runs work away from the screen, its lines appended to the log as they arrive; the
    // backup timer waits meanwhile. Rethrows what the work threw.
    void runService(const std::function<void(const std::function<void(const QString&)>&)>& work);
    void setBusy(bool busy);

    Tdm& dm_;
    QString database_;
    QListWidget* files_;
    QPlainTextEdit* log_;
    QProgressBar* progress_;
    TouchButton* backup_;
    TouchButton* restore_;
    bool busy_ = false;
    bool restored_ = false;
};

// Creates the screen, shows it modally and destroys it; true when it restored the database.
bool openRestoreScreen(Tdm& dm);

} // namespace kova
