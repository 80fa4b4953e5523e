/*
 * Lays out a dialog as a header above a body and later gives it its theme, scale and size. The
 * constructor builds only the empty frame; finishFrame() must follow once the body is filled,
 * since theming and scaling reach just the children that exist by then. coverParentWindow() does
 * the same for a dialog over another window, but takes the size from that window.
 */
#include "platform/widgets/screenframe.h"
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/screenscale.h"
#include "platform/widgets/thememanager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace kova {

FrameLayout dialogFrame(const QString& name, const QString& title, const QString& caption)
{
    return {.name = name,
            .title = title,
            .caption = caption,
            .bodyDirection = QBoxLayout::TopToBottom,
            .bodyMargins = {32, 24, 32, 32},
            .bodySpacing = 16,
            .fillsDisplay = false};
}

namespace {
constexpr int headerHeight = 56;
} // namespace

ScreenFrame::ScreenFrame(const FrameLayout& layout, QWidget* parent)
    : QDialog(parent), fillsDisplay_(layout.fillsDisplay)
{
    setObjectName(layout.name);
    setWindowTitle(layout.title);
    if (fillsDisplay_)
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = new GradientHeader(layout.caption, this);
    header_->setMinimumHeight(headerHeight);
    outer->addWidget(header_);

    body_ = new QBoxLayout(layout.bodyDirection);
    body_->setContentsMargins(layout.bodyMargins);
    body_->setSpacing(layout.bodySpacing);
    outer->addLayout(body_, 1);
}

void ScreenFrame::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Left to the show event because a derived screen's override cannot be reached from this
    // class's constructor.
    FormActivate();
}

void ScreenFrame::finishFrame(ThemeManager* theme)
{
    applyTheme(this, theme);
    scaleForScreen(this, QGuiApplication::primaryScreen()->size());
    // Sizing comes last: sizeHint() has to see the scaled fonts, margins and limits.
    if (fillsDisplay_)
        maximise(this);
    else // as large as its content asks, up to the display (not two thirds of it, as Qt would)
        resize(sizeHint().boundedTo(QGuiApplication::primaryScreen()->availableGeometry().size()));
}

void coverParentWindow(QDialog& dialog, ThemeManager& theme)
{
    applyTheme(&dialog, &theme);
    scaleForScreen(&dialog, QGuiApplication::primaryScreen()->size());
    // The parent may sit deep inside the screen, so its top-level window is looked up. The dialog
    // must have a parent.
    const QWidget* covered = dialog.parentWidget()->window();
    // Set after scaling, which resizes the dialog by the factor and would spoil an exact fit.
    dialog.setGeometry(covered->geometry());
    dialog.setWindowState(covered->windowState());
}

} // namespace kova
