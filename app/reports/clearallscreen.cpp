/*
 * Shows the six groups as check boxes and passes the ticked ones to clearAll. showFor stores the
 * user's name before the dialog appears, and the button's ClearClick reads it together with the
 * state of the boxes. The choice lives only in the check boxes; ticked and setTicked convert it to
 * and from a ClearGroups.
 */
#include "app/reports/clearallscreen.h"
#include "app/data/dm.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/touchbutton.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kova {

Tclearall::Tclearall(Tdm& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    // The style sheet below selects the dialog by this name; if the two differ, the red background
    // is lost.
    setObjectName(QStringLiteral("clearall"));
    setWindowTitle(QStringLiteral("Clear All"));
    // Red, so that nobody takes it for an ordinary settings dialog.
    setStyleSheet(QStringLiteral("QDialog#clearall { background: #b71c1c; } QCheckBox, QLabel { color: white; "
                                 "font-size: 13pt; } QCheckBox::indicator { width: 22px; height: 22px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    // Boxes appear in the order of these calls, which is not the order in which clearAll empties
    // the groups.
    auto box = [this, layout](const char* caption, const char* name) {
        auto* b = new QCheckBox(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        layout->addWidget(b);
        return b;
    };
    debtors_ = box("Clear All debtors and debtor Jnl", "debtors");
    items_ = box("Clear Item File", "items");
    users_ = box("Clear User File", "users");
    departments_ = box("Clear Department File", "departments");
    tables_ = box("Clear Tables", "tables");
    journals_ = box("Clear Journals reset Seq nos", "journals");
    auto* notice = new QLabel(QStringLiteral("Your user name date and time is logged"), this);
    notice->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(notice);
    // ClearClick does not catch what clearAll throws; it runs inside runGuarded for that reason.
    layout->addWidget(makeTouchButton(QStringLiteral("Clear"), QStringLiteral("clear"), 48, this,
                                      [this] { runGuarded([this] { ClearClick(); }); }));
}

void Tclearall::showFor(const QString& userName)
{
    userName_ = userName;
    Dialogs::current().showModal(*this);
}

void Tclearall::ClearClick()
{
    // The dialog is not closed and the ticks are not reset here, so a second press clears the same
    // groups again and logs it again.
    clearAll(dm_.db1, ticked(), userName_);
}

ClearGroups Tclearall::ticked() const
{
    // Designated initializers must follow the order of the fields in ClearGroups, and a field left
    // out here would stay false without any error.
    return {.debtors = debtors_->isChecked(),
            .items = items_->isChecked(),
            .users = users_->isChecked(),
            .departments = departments_->isChecked(),
            .tables = tables_->isChecked(),
            .journals = journals_->isChecked()};
}

void Tclearall::setTicked(const ClearGroups& groups)
{
    debtors_->setChecked(groups.debtors);
    items_->setChecked(groups.items);
    users_->setChecked(groups.users);
    departments_->setChecked(groups.departments);
    tables_->setChecked(groups.tables);
    journals_->setChecked(groups.journals);
}

} // namespace kova
