#include "app/users/tillkeysscreen.h"
#include "app/data/dm.h"
#include "app/users/tillkeys.h"
#include "platform/widgets/dialogs.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

namespace kova {

namespace {

constexpr int rowsPerColumn = Tfixedkeys::panelCount / 2;

// The panels' normal start colour: the system's window background.
QColor systemBackground()
{
    return QGuiApplication::palette().color(QPalette::Window);
}

} // namespace

KeyPanel::KeyPanel(const QString& caption, const QString& settingKey, QWidget* parent)
    : QWidget(parent), Themed(this), settingKey_(settingKey), caption_(caption), startColour_(systemBackground())
{
    setObjectName(settingKey);
    // Only a touch gives a panel the keyboard: Tab is a key to capture, not a way to move.
    setFocusPolicy(Qt::ClickFocus);
    setFont(ThemeManager::buttonFont());
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void KeyPanel::setKeyText(const QString& text)
{
    keyText_ = text;
    update();
}

void KeyPanel::setStartColour(const QColor& colour)
{
    startColour_ = colour;
    update();
}

void KeyPanel::themeChanged()
{
    update();
}

bool KeyPanel::event(QEvent* event)
{
    // Straight to the capture, before Qt can take Tab and Backtab for focus moves.
    if (event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void KeyPanel::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    // A held key repeats the same text; storing it once is enough.
    if (!event->isAutoRepeat())
        emit keyCaptured(kova::keyText(event->key(), event->modifiers()));
}

void KeyPanel::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // not on to the screen, where a touch ends the capture
    emit clicked();
}

void KeyPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColours c = theme().colours();
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = std::min<qreal>(8, r.height() / 4);

    // Across, so that the caption sits on the start colour and stays readable on black.
    QLinearGradient gradient(r.topLeft(), r.topRight());
    gradient.setColorAt(0, startColour_);
    gradient.setColorAt(0.45, startColour_);
    gradient.setColorAt(1, fromBgr(c.buttonTo));
    p.setPen(QPen(fromBgr(c.buttonFrame), hasFocus() ? 2 : 1));
    p.setBrush(gradient);
    p.drawRoundedRect(r, radius, radius);

    const int margin = std::clamp(height() / 5, 6, 16);
    const QRect content = rect().adjusted(margin, 0, -margin, 0);
    p.setPen(startColour_.lightnessF() < 0.5 ? Qt::white : Qt::black);
    p.setFont(font());
    p.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, caption_);

    if (keyText_.isEmpty())
        return;
    // The bound key as a key cap at the right.
    QFont keyFont = font();
    keyFont.setPixelSize(QFontInfo(font()).pixelSize() + 2);
    const QFontMetrics fm(keyFont);
    const int capHeight = std::min(height() - 2 * 6, fm.height() + 14);
    const int capWidth = std::max(capHeight * 2, fm.horizontalAdvance(keyText_) + 24);
    const QRectF cap(content.right() - capWidth, (height() - capHeight) / 2.0, capWidth, capHeight);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    QLinearGradient face(cap.topLeft(), cap.bottomLeft());
    face.setColorAt(0, Qt::white);
    face.setColorAt(1, QColor(222, 222, 222));
    p.setBrush(face);
    p.drawRoundedRect(cap, 5, 5);
    p.setPen(Qt::black);
    p.setFont(keyFont);
    p.drawText(cap, Qt::AlignCenter, keyText_);
}

Tfixedkeys::Tfixedkeys(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("fixedkeys"),
                   .title = QStringLiteral("fixedkeys"),
                   .caption = QStringLiteral("Define the fixed keys "),
                   .bodyMargins = {40, 24, 40, 32}},
                  parent),
      dm_(dm)
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(32);
    grid->setVerticalSpacing(12);
    for (const TillKeySetting& f : tillKeySettings) {
        auto* panel = new KeyPanel(QString::fromLatin1(f.caption), QString::fromLatin1(f.setting), this);
        connect(panel, &KeyPanel::clicked, this, [this, panel] { panelClick(panel); });
        connect(panel, &KeyPanel::keyCaptured, this, [this, panel](const QString& text) { capture(panel, text); });
        grid->addWidget(panel, f.screenPlace % rowsPerColumn, f.screenPlace / rowsPerColumn);
        panels_[size_t(f.screenPlace)] = panel;
    }
    body()->addLayout(grid);

    finishFrame(&dm_.sm1);
}

void Tfixedkeys::FormActivate()
{
    for (KeyPanel* panel : panels_)
        panel->setKeyText(dm_.reg1.readString(panel->settingKey()));
}

void Tfixedkeys::RESETCOLOUR()
{
    for (KeyPanel* panel : panels_)
        panel->setStartColour(systemBackground());
}

void Tfixedkeys::panelClick(KeyPanel* panel)
{
    RESETCOLOUR();
    panel->setStartColour(Qt::black);
}

void Tfixedkeys::mousePressEvent(QMouseEvent* event)
{
    // A touch beside the panels ends the capture, so that Esc closes the screen again.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    RESETCOLOUR();
    ScreenFrame::mousePressEvent(event);
}

void Tfixedkeys::capture(KeyPanel* panel, const QString& text)
{
    // The panel shows a key only once it is stored, so what is shown is what the till uses.
    if (runGuarded([&] { dm_.reg1.writeString(panel->settingKey(), text); }))
        panel->setKeyText(text);
}

void openTillKeysScreen(Tdm& dm)
{
    Tfixedkeys screen(dm);
    Dialogs::current().showModal(screen);
}

} // namespace kova
