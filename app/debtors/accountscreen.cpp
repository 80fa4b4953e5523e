/*
 * Dialogs for choosing a debtor from a grid of panels, one of them with a start date as well. The
 * grid and debtor() share the query debtors_: its current row is the choice, so accepting stores
 * nothing extra. The derived dialog adds its date row to the layout its base has already built.
 */
#include "app/debtors/accountscreen.h"
#include "app/data/dm.h"
#include "app/debtors/debtors.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/touchbutton.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kova {

namespace {
constexpr int buttonHeight = 64;
} // namespace

Tselectaccount::Tselectaccount(Tdm& dm, QWidget* parent, const QString& name, const QString& caption)
    : ScreenFrame({.name = name,
                   .title = name,
                   .caption = caption,
                   .bodyDirection = QBoxLayout::LeftToRight,
                   .bodyMargins = {16, 16, 16, 16},
                   .bodySpacing = 16},
                  parent),
      dm_(dm),
      debtors_(dm.db1, fb::Access::ReadOnly)
{
    column_ = new QVBoxLayout;
    column_->setSpacing(12);
    grid_ = new PanelGrid(5, 5, this);
    grid_->setObjectName(QStringLiteral("debtorgrid"));
    // The grid is given the query before it is opened; FormActivate() opens it further down.
    grid_->setQuery(&debtors_, {QStringLiteral("NAME1")}, QStringLiteral("PIC"));
    column_->addWidget(grid_, 1);
    body()->addLayout(column_, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(makeTouchButton(QStringLiteral("Accept"), QStringLiteral("accept"), buttonHeight, this,
                                       [this] { accept(); }));
    buttons->addWidget(makeTouchButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), buttonHeight, this,
                                       [this] { reject(); }));
    buttons->addStretch();
    auto* side = new QWidget(this);
    side->setLayout(buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    side->setFixedWidth(200);
    body()->addWidget(side);
    // Called from a constructor, so this runs Tselectaccount's own version even when a derived
    // dialog is being built.
    FormActivate();
    finishFrame(&dm_.sm1);
}

// A database error is caught here, so the dialog still gets built and shown.
void Tselectaccount::FormActivate()
{
    runGuarded([this] { openDebtors(debtors_); });
}

// The base constructor has finished by now, with the grid in place and the debtors loaded.
Tselectaccount2::Tselectaccount2(Tdm& dm, QWidget* parent)
    : Tselectaccount(dm, parent, QStringLiteral("selectaccount2"), QStringLiteral("Select a debtor and statement start date"))
{
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Statement start date"), this);
    label->setFont(ThemeManager::buttonFont());
    date_ = new QDateEdit(this);
    date_->setObjectName(QStringLiteral("startdate"));
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    date_->setMinimumHeight(buttonHeight);
    QFont font = date_->font();
    font.setPixelSize(20);
    date_->setFont(font);
    const QDate today = QDate::currentDate();
    // Opened on the 17th, the dialog offers the 1st of the same month.
    date_->setDate(QDate(today.year(), today.month(), 1));
    label->setBuddy(date_);
    row->addWidget(label);
    row->addWidget(date_);
    row->addStretch();
    // Index 0 puts the row above the grid, which the base added first.
    column()->insertLayout(0, row);
    // The date row was added after the base had called finishFrame(), so the theme is applied once
    // more to include it.
    applyTheme(this, &dm.sm1);
}

// Returns the date itself; the dd/MM/yyyy format affects only the display.
QDate Tselectaccount2::startDate() const
{
    return date_->date();
}

} // namespace kova
