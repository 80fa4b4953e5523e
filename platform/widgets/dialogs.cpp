#include "platform/widgets/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace kova {

namespace {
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

bool ScriptedDialogs::question(const QString& text)
{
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

} // namespace kova
