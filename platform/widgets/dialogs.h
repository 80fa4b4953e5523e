#pragma once
// The one seam for every modal interaction: error, information and Yes/No boxes, file dialogs
// and modal screens. The program installs the Qt version; tests install a scripted one that
// records what was shown and answers from a queue.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QDialog;

namespace kova {

// What a file dialog asks for. The filter is in Qt's form: "Pictures (*.bmp *.jpg);;All files (*)".
struct FileRequest {
    QString caption;
    QString folder;   // where the dialog starts
    QString fileName; // the name proposed
    QString filter;

    bool operator==(const FileRequest&) const = default;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual void error(const QString& text) = 0;
    virtual void information(const QString& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool question(const QString& text) = 0;
    // Shows a screen modally and returns its result code.
    virtual int showModal(QDialog& screen) = 0;
    // The path of the file chosen to open or to save to; empty when cancelled.
    virtual QString openFile(const FileRequest& request) = 0;
    virtual QString saveFile(const FileRequest& request) = 0;

    // The dialogs in use; the Qt version unless another was installed.
    static Dialogs& current();
    // Installs d (not owned) for the rest of the run or until replaced; nullptr restores the
    // Qt version.
    static void install(Dialogs* d);
};

class WidgetDialogs : public Dialogs {
public:
    void error(const QString& text) override;
    void information(const QString& text) override;
    bool question(const QString& text) override;
    int showModal(QDialog& screen) override;
    QString openFile(const FileRequest& request) override;
    QString saveFile(const FileRequest& request) override;
};

// Runs action; when it throws, the exception's message is shown in the error box of the dialogs
// in use. False when the action failed. Screens run the work of their stores through this, so
// a store only throws and each failure is shown once.
bool runGuarded(const std::function<void()>& action);

// For tests: records every box, answers questions from a queue (No when empty), reports modal
// screens by their object name without showing them and answers file dialogs from a queue of
// paths (cancelled when empty).
class ScriptedDialogs : public Dialogs {
public:
    ScriptedDialogs() { install(this); }
    ~ScriptedDialogs() override { install(nullptr); }

    void error(const QString& text) override { errors.append(text); }
    void information(const QString& text) override { informations.append(text); }
    bool question(const QString& text) override;
    int showModal(QDialog& screen) override;
    QString openFile(const FileRequest& request) override;
    QString saveFile(const FileRequest& request) override;

    QStringList errors;
    QStringList informations;
    QStringList questions;
    QStringList screens;
    std::deque<bool> answers;
    int modalResult = 0;
    QList<FileRequest> openRequests;
    QList<FileRequest> saveRequests;
    std::deque<QString> files;

private:
    QString nextFile();
};

} // namespace kova
