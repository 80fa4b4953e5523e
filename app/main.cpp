// The program entry: the data module first (settings, connection, work tables), then the main
// window; the program ends when the main window closes.

#include "app/data/dm.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kova"));
    QApplication::setApplicationDisplayName(QStringLiteral("KOVA"));

    kova::Tdm dm;
    dm.DataModuleCreate();

    // Stands in as the main window until the logon screen takes its place.
    QWidget window;
    window.setWindowTitle(QStringLiteral("KOVA"));
    auto* layout = new QVBoxLayout(&window);
    auto* status = new QLabel(&window);
    status->setAlignment(Qt::AlignCenter);
    status->setText(dm.db1.connected()
                        ? QStringLiteral("KOVA\n\nTerminal %1\nDatabase %2").arg(dm.terminal()).arg(dm.db1.path())
                        : QStringLiteral("KOVA\n\nNo database connected"));
    QFont font = status->font();
    font.setPointSize(18);
    status->setFont(font);
    layout->addWidget(status);
    window.resize(800, 600);
    window.show();
    return app.exec();
}
