/*
 * Lets the cashier tick open tables to be joined and look at what each one holds first. The
 * constructor builds one check box per row of the till's table list, and toggling a box reruns the
 * one read-only query that the grid beside it draws from. Join collects the ticked numbers, passes
 * them to the Tables object under runGuarded and then closes the dialog.
 */
#include "app/till/jointablesscreen.h"
#include "app/data/dm.h"
#include "app/till/posscreen.h"
#include "app/till/tables.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/touchbutton.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kova {

JoinTablesScreen::JoinTablesScreen(Tdm& dm, Tables& tables, QWidget* parent)
    : QDialog(parent), tables_(tables), lines_(dm.db1, fb::Access::ReadOnly)
{
    setObjectName(QStringLiteral("jointables"));
    setWindowTitle(QStringLiteral("Select the tables to join together"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new GradientHeader(
        QStringLiteral("Select the tables to join together - The user and table number will become the lowest table number"),
        this));

    auto* body = new QHBoxLayout;
    auto* list = new QWidget;
    // Boxes a finger can tick.
    list->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 30px; height: 30px; }"));
    auto* checks = new QGridLayout(list);
    fb::Query& open = dm.curtableqr;
    // The loop below is bounded by rowCount(), so the whole list is fetched before the boxes are
    // built.
    open.fetchAll();
    const int numberField = open.fieldIndex(QStringLiteral("TABLENO"));
    for (int row = 0; row < open.rowCount(); ++row) {
        const int tableNo = open.valueAt(row, numberField).toInt();
        auto* box = new QCheckBox(QString::number(tableNo), list);
        box->setObjectName(QStringLiteral("table%1").arg(tableNo));
        QFont font = box->font();
        font.setPixelSize(22);
        font.setBold(true);
        box->setFont(font);
        box->setMinimumHeight(44);
        // toggled fires on unticking too, so the pane follows the box last touched, whichever way
        // it went. The number is captured by value because the loop variable is gone by the time a
        // box is used.
        connect(box, &QCheckBox::toggled, this, [this, tableNo] { runGuarded([&] { showLines(tableNo); }); });
        checks->addWidget(box, row / 2, row % 2);
        // ticked() walks this list, so the numbers come out in the row order of dm.curtableqr, not
        // in the order of ticking.
        boxes_.append({tableNo, box});
    }
    checks->setRowStretch(checks->rowCount(), 1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(220);
    body->addWidget(scroll, 1);

    auto* linesColumn = new QVBoxLayout;
    linesCaption_ = new GradientHeader(QStringLiteral("Tick a table to see its order"), this);
    linesCaption_->setObjectName(QStringLiteral("linescaption"));
    linesColumn->addWidget(linesCaption_);
    auto* lines = new PanelGrid(3, 4, this);
    lines->setObjectName(QStringLiteral("lines"));
    // The grid is bound to lines_ before it has any SQL; showLines() later reopens the same
    // object, so the grid needs no rebinding.
    lines->setQuery(&lines_, {QStringLiteral("PRICE"), QStringLiteral("NAME"), QStringLiteral("QTY")}, QStringLiteral("PIC"));
    linesColumn->addWidget(lines, 1);
    body->addLayout(linesColumn, 3);
    layout->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (const auto& [caption, action] : {std::pair<QString, std::function<void()>>{QStringLiteral("Join"), [this] { join(); }},
                                          {QStringLiteral("Cancel"), [this] { reject(); }}}) {
        TouchButton* button = makeTouchButton(caption, caption, 56, this, action);
        button->setMinimumWidth(180);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    coverTill(*this, dm.sm1);
}

QList<int> JoinTablesScreen::ticked() const
{
    QList<int> numbers;
    for (const auto& [tableNo, box] : boxes_)
        if (box->isChecked())
            numbers.append(tableNo);
    return numbers;
}

// A table without parked lines still changes the caption, so an empty grid can be told from the
// start, when nothing was ticked.
void JoinTablesScreen::showLines(int tableNo)
{
    lines_.setSql(QStringLiteral("SELECT PRICE,NAME,QTY,PIC FROM TABLEDATA WHERE TABLENO=:TN order by date_,time_"));
    lines_.setParam(QStringLiteral("TN"), tableNo);
    lines_.open();
    linesCaption_->setCaption(QStringLiteral("Table %1").arg(tableNo));
}

// The till shows what came of it: the joined table in the list, or why nothing was joined.
void JoinTablesScreen::join()
{
    runGuarded([this] { tables_.join(ticked()); });
    accept();
}

} // namespace kova
