/*
 * Keeps a column of buttons, a header and a stack of pages in step. The stack holds the one
 * current index: a button click or setCurrentIndex() merely changes the stack, whose
 * currentChanged signal then selects the matching button, sets the caption and is passed on to
 * listeners. Button i belongs to stack page i, so addPage() has to grow both together.
 */
#include "platform/widgets/navpane.h"
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/touchbutton.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kova {

namespace {
constexpr int buttonColumnWidth = 220;
constexpr int buttonHeight = 56;
constexpr int headerHeight = 48;
} // namespace

NavPane::NavPane(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);

    buttonColumn_ = new QWidget(this);
    buttonColumn_->setFixedWidth(buttonColumnWidth);
    auto* column = new QVBoxLayout(buttonColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addStretch(1);
    outer->addWidget(buttonColumn_);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    header_ = new GradientHeader(QString(), this);
    header_->setFixedHeight(headerHeight);
    right->addWidget(header_);
    stack_ = new QStackedWidget(this);
    right->addWidget(stack_, 1);
    outer->addLayout(right, 1);

    connect(stack_, &QStackedWidget::currentChanged, this, [this](int index) {
        for (size_t i = 0; i < buttons_.size(); ++i)
            buttons_[i]->setSelected(int(i) == index);
        // The index is -1 when the stack has no page, which clears the caption.
        header_->setCaption(index >= 0 ? buttons_.at(size_t(index))->text() : QString());
        emit currentChanged(index);
    });
}

int NavPane::addPage(const QString& caption, QWidget* page, const QPixmap& picture)
{
    auto* b = new TouchButton(caption, buttonColumn_);
    b->setPicture(picture);
    b->setPicturePosition(TouchButton::PicturePosition::Beside);
    b->setFixedHeight(buttonHeight);
    applyTheme(b, header_->boundTheme()); // a page added after the theme was applied matches it
    auto* column = static_cast<QVBoxLayout*>(buttonColumn_->layout());
    // The stretch is the layout's last item: with two buttons count() is 3, so the new one goes in
    // at 2.
    column->insertWidget(column->count() - 1, b); // above the closing stretch
    const int index = int(buttons_.size());
    // The button must be listed before its page enters the stack: adding the first page emits
    // currentChanged(0) at once, and the handler reads buttons_.at(0), which throws on an empty
    // list.
    buttons_.push_back(b);
    connect(b, &TouchButton::clicked, this, [this, index] { setCurrentIndex(index); });
    stack_->addWidget(page); // the first page becomes current and its button selected
    return index;
}

int NavPane::currentIndex() const
{
    return stack_->currentIndex();
}

void NavPane::setCurrentIndex(int index)
{
    stack_->setCurrentIndex(index);
}

QWidget* NavPane::page(int index) const
{
    return stack_->widget(index);
}

} // namespace kova
