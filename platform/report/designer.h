#pragma once
// The template designer: the template's text beside a live preview laid out with sample data.

#include "platform/report/report.h"

#include <QDialog>
#include <QTimer>

class QLabel;
class QPlainTextEdit;

namespace kova::report {

class PageStrip;

class Designer : public QDialog {
    Q_OBJECT
public:
    explicit Designer(QWidget* parent = nullptr);

    // Opens a template; a path with no file yet starts a new template to be saved there.
    // A file that cannot be read is reported through the Dialogs seam; returns false then.
    bool openFile(const QString& path);
    QString path() const { return path_; }
    QPlainTextEdit& editor() const { return *editor_; }
    const Report& report() const { return report_; }
    QString statusText() const;

    // Lays the preview out again from the editor's text; errors go to the status line.
    void refresh();
    // Open, Save and Save As as the buttons do them, with file dialogs through the Dialogs seam.
    void open();
    bool save();
    bool saveAs();

    // Offers to save unsaved changes before closing.
    void done(int result) override;

private:
    bool writeTo(const QString& path);
    void updateTitle();
    void markErrorLine(int line);

    QString path_;
    QPlainTextEdit* editor_;
    PageStrip* strip_;
    QLabel* status_;
    QTimer retype_;
    Report report_;
};

} // namespace kova::report
