#include "app/users/logonscreen.h"
#include "app/data/dm.h"
#include "app/users/banner.h"
#include "app/users/logon.h"
#include "app/users/mainmenuscreen.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/keypad.h"
#include "platform/widgets/screenscale.h"
#include "platform/widgets/thememanager.h"
#include "platform/widgets/touchbutton.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kova {

namespace {

const QString snapshotFile = QStringLiteral("c:\\kova\\web1.jpg");

// A picture fitted into its area without distortion.
class PictureView : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QPixmap& p = pixmap();
        if (p.isNull())
            return;
        const QSize size = p.size().scaled(this->size(), Qt::KeepAspectRatio);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), p);
    }
};

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ThemeManager::headerFont());
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QLabel* pictureView(QWidget* parent, const QString& name)
{
    auto* view = new PictureView(parent);
    view->setObjectName(name);
    view->setMinimumSize(160, 90);
    view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return view;
}

} // namespace

Tlogon::Tlogon(Tdm& dm, QWidget* parent) : QWidget(parent), dm_(dm)
{
    setObjectName(QStringLiteral("logon"));
    setWindowTitle(QStringLiteral("KOVA"));
    setWindowFlag(Qt::FramelessWindowHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* title = new GradientHeader(QStringLiteral("KOVA  Point of Sale"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setMinimumHeight(64);
    outer->addWidget(title);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(32, 24, 32, 16);
    body->setSpacing(32);
    outer->addLayout(body, 1);

    // Left: the logo above the banner.
    auto* pictures = new QVBoxLayout;
    pictures->setSpacing(16);
    logo_ = pictureView(this, QStringLiteral("logimage"));
    banner_ = pictureView(this, QStringLiteral("webimage"));
    banner_->setPixmap(QPixmap::fromImage(builtInBanner(QSize(960, 540))));
    pictures->addWidget(logo_, 2);
    pictures->addWidget(banner_, 3);
    body->addLayout(pictures, 3);

    // Right: the PIN entry, or until the start has gone through why it stopped and the ways out.
    auto* right = new QVBoxLayout;
    right->setSpacing(14);
    pages_ = new QStackedWidget(this);
    pages_->addWidget(buildPinEntry());
    pages_->addWidget(buildNotReady());
    right->addWidget(pages_, 1);
    auto* version = new QLabel(QStringLiteral("Ver 1.55"), this);
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignRight);
    right->addWidget(version);
    body->addLayout(right, 2);

    applyTheme(this, &dm_.sm1);
    scaleForScreen(this, QGuiApplication::primaryScreen()->size());
    setGeometry(QGuiApplication::primaryScreen()->geometry()); // the whole display, without a frame

    // This build has no web view: the banner view shows the built-in picture, and its snapshot
    // keeps web1.jpg current for the screens that show the last snapshot.
    snapshot_.setInterval(6000);
    connect(&snapshot_, &QTimer::timeout, this, &Tlogon::snapshotTimer);

    // The logo is loaded by the activation that follows at once, so that a logo that cannot be
    // loaded is reported once.
}

QWidget* Tlogon::buildPinEntry()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("pinentry"));
    auto* entry = new QVBoxLayout(page);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(14);
    entry->addWidget(heading(QStringLiteral("Enter your PIN code"), page));

    EDIT1 = new QLineEdit(page);
    EDIT1->setObjectName(QStringLiteral("EDIT1"));
    EDIT1->setEchoMode(QLineEdit::Password);
    EDIT1->setStyleSheet(QStringLiteral("lineedit-password-character: 42; font-size: 32px; padding: 8px;"));
    EDIT1->setAlignment(Qt::AlignCenter);
    EDIT1->installEventFilter(this);
    entry->addWidget(EDIT1);

    keypad_ = new Keypad({QStringLiteral("CL"), QStringLiteral("OK")}, page);
    keypad_->setObjectName(QStringLiteral("keypad"));
    keypad_->setMinimumSize(360, 420);
    connect(keypad_, &Keypad::keyPressed, this, &Tlogon::keypadKey);
    entry->addWidget(keypad_, 1);

    hint_ = new QLabel(page);
    hint_->setObjectName(QStringLiteral("hint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    entry->addWidget(hint_);
    return page;
}

// No PIN is asked until the start has gone through: the screen says why it stopped and offers the
// setup screen to put it right, and the restore screen when the program has one.
QWidget* Tlogon::buildNotReady()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("notready"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(heading(QStringLiteral("KOVA cannot start yet"), page));

    // Selectable, so that the engine's details can be passed on to a technician.
    problem_ = new QPlainTextEdit(page);
    problem_->setObjectName(QStringLiteral("startproblem"));
    problem_->setReadOnly(true);
    problem_->setFrameShape(QFrame::NoFrame);
    problem_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QPalette onBackground = problem_->palette();
    onBackground.setColor(QPalette::Base, onBackground.color(QPalette::Window));
    problem_->setPalette(onBackground);
    QFont problemFont = problem_->font();
    problemFont.setPixelSize(16);
    problem_->setFont(problemFont);
    layout->addWidget(problem_, 1);

    const auto addButton = [this, page, layout](const QString& caption, const QString& name, std::function<void()> action) {
        TouchButton* b = makeTouchButton(caption, name, 64, page, std::move(action));
        layout->addWidget(b);
        return b;
    };
    addButton(QStringLiteral("Open the setup screen"), QStringLiteral("setup"), [this] {
        if (dm_.showSetupScreen)
            dm_.showSetupScreen();
        FormActivate();
    });
    restore_ = addButton(QStringLiteral("Restore a backup"), QStringLiteral("restore"), [this] {
        if (dm_.showRestoreScreen())
            dm_.DataModuleCreate(); // the start again, on the restored database
        FormActivate();
    });
    addButton(QStringLiteral("Exit"), QStringLiteral("exit"), [this] { close(); });
    return page;
}

bool Tlogon::loadLogo()
{
    const QString file = dm_.reg1.readString(QStringLiteral("LOGIMAGE"));
    if (file.isEmpty()) {
        logo_->clear(); // no logo chosen: the area stays empty
        return true;
    }
    QImageReader reader(mapWindowsPath(file));
    const QImage image = reader.read();
    if (image.isNull()) {
        Dialogs::current().error(QStringLiteral("Cannot load picture \"%1\": %2").arg(file, reader.errorString()));
        return false;
    }
    logo_->setPixmap(QPixmap::fromImage(image));
    return true;
}

void Tlogon::showReadiness()
{
    // A start that stopped is not made good by a connection alone (the setup screen tests its
    // path on the shared connection): only a start that went through asks for a PIN.
    const bool ready = dm_.db1.connected() && dm_.startProblem().isEmpty();
    pages_->setCurrentIndex(ready ? 0 : 1);
    if (ready)
        return;
    problem_->setPlainText(dm_.startProblem().isEmpty() ? QStringLiteral("The connection to the database was lost.")
                                                        : dm_.startProblem());
    restore_->setVisible(bool(dm_.showRestoreScreen));
}

void Tlogon::snapshotTimer()
{
    try {
        WebBrowserScreenShot(banner_, mapWindowsPath(snapshotFile));
    } catch (const std::exception&) {
        // The previous snapshot stays; the next tick tries again.
    }
}

void Tlogon::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    snapshotTimer(); // a first snapshot, so the file is there for the activation
    snapshot_.start();
    FormActivate();
}

void Tlogon::FormActivate()
{
    showReadiness();
    updateHint();
    if (!loadLogo())
        return;
    // The last snapshot of the banner; until there is one the built-in picture stays.
    const QImage snapshot(mapWindowsPath(snapshotFile));
    if (!snapshot.isNull())
        banner_->setPixmap(QPixmap::fromImage(snapshot));
    EDIT1->clear();
    EDIT1->setFocus();
}

void Tlogon::updateHint()
{
    const QString pin = initialPinStillInUse(dm_);
    hint_->setText(pin.isEmpty() ? QStringLiteral("Type your PIN and press Enter or OK")
                                 : QStringLiteral("First time? Enter the PIN %1 and press Enter").arg(pin));
}

void Tlogon::keypadKey(const QString& key)
{
    if (key == QLatin1String("CL"))
        EDIT1->clear();
    else if (key == QLatin1String("OK"))
        login();
    else
        EDIT1->setText(EDIT1->text() + key);
}

void Tlogon::login()
{
    bool loggedOn = false;
    if (!runGuarded([&] { loggedOn = runLogon(dm_, EDIT1->text()); }))
        return;
    TBASIC menu(dm_, this);
    if (prepareMenu)
        prepareMenu(menu);
    if (!loggedOn)
        return; // no message: the PIN stays for the user to clear and try again
    menu.showEntries(grantedMenuLetters(dm_));
    EDIT1->clear();
    Dialogs::current().showModal(menu);
    if (menu.endProgramRequested()) {
        close();
        return;
    }
    FormActivate();
}

bool Tlogon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EDIT1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            login();
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Tlogon::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kova
