#pragma once
// The join dialog of the table screen: the open tables of the till's list as a check list, the
// parked lines of the table last ticked, and "Join", which joins the ticked tables under the
// lowest of their numbers.

#include "platform/firebird/query.h"

#include <QDialog>
#include <QList>

class QCheckBox;

namespace kova {

class GradientHeader;
class Tables;
class Tdm;

class JoinTablesScreen : public QDialog {
    Q_OBJECT
public:
    // The tables are those of dm.curtableqr, the list the table screen shows.
    JoinTablesScreen(Tdm& dm, Tables& tables, QWidget* parent);

    // The table numbers ticked, lowest first.
    QList<int> ticked() const;

private:
    void showLines(int tableNo);
    void join();

    Tables& tables_;
    fb::Query lines_; // the parked lines of the table last ticked
    GradientHeader* linesCaption_;
    QList<std::pair<int, QCheckBox*>> boxes_;
};

} // namespace kova
