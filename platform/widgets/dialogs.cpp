/*
 * Keeps modal interaction behind one replaceable object. Callers reach it through current(), which
 * yields the installed object or a Qt-backed fallback, and runGuarded reports a caught exception
 * by the same route. The scripted version shows nothing: it logs what it is asked and takes its
 * replies from queues, front first.
 */
#include "platform/widgets/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace kova {

namespace {
// Not owned, so whoever installs an object must replace or clear it before destroying it, as the
// ScriptedDialogs destructor does.
Dialogs* installed = nullptr;
}

Dialogs& Dialogs::current()
{
    static WidgetDialogs widgets;
    return installed ? *installed : widgets;
}

void Dialogs::install(Dialogs* d)
{
    installed = d;
}

bool runGuarded(const std::function<void()>& action)
{
    // An exception not derived from std::exception passes through to the caller.
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        Dialogs::current().error(QString::fromUtf8(e.what()));
        return false;
    }
}

void WidgetDialogs::error(const QString& text)
{
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
}

void WidgetDialogs::information(const QString& text)
{
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
}

bool WidgetDialogs::question(const QString& text)
{
    return QMessageBox::question(QApplication::activeWindow(), QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

int WidgetDialogs::showModal(QDialog& screen)
{
    return screen.exec();
}

namespace {

// The dialog starts in the folder with the proposed name filled in.
QString startPath(const FileRequest& request)
{
    // With no folder the bare name goes to Qt. Otherwise "/a" and "b.txt" give "/a/b.txt", while
    // an absolute name is kept as it is.
    if (request.folder.isEmpty())
        return request.fileName;
    return QDir(request.folder).filePath(request.fileName);
}

} // namespace

QString WidgetDialogs::openFile(const FileRequest& request)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), request.caption, startPath(request),
                                        request.filter);
}

QString WidgetDialogs::saveFile(const FileRequest& request)
{
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), request.caption, startPath(request),
                                        request.filter);
}

bool ScriptedDialogs::question(const QString& text)
{
    // Logged before the queue is checked, so an unanswered question is recorded too.
    questions.append(text);
    if (answers.empty())
        return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

int ScriptedDialogs::showModal(QDialog& screen)
{
    screens.append(screen.objectName());
    return modalResult;
}

QString ScriptedDialogs::openFile(const FileRequest& request)
{
    openRequests.append(request);
    return nextFile();
}

QString ScriptedDialogs::saveFile(const FileRequest& request)
{
    saveRequests.append(request);
    return nextFile();
}

QString ScriptedDialogs::nextFile()
{
    // Open and save requests share this queue, so paths must be queued in the order the dialogs
    // will be asked for.
    if (files.empty())
        return {};
    QString path = files.front();
    files.pop_front();
    return path;
}

} // namespace kova
