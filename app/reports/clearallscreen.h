#pragma once
// The clear-all dialog: six groups of data to empty, the notice that each clear is logged, and
// "Clear". Made once for the run and reused, so its ticks stay as they were left.

#include "app/reports/clearall.h"

#include <QDialog>

class QCheckBox;

namespace kova {

class Tdm;

class Tclearall : public QDialog {
    Q_OBJECT
public:
    explicit Tclearall(Tdm& dm, QWidget* parent = nullptr);

    // Shows the dialog modally; a clear is logged under userName.
    void showFor(const QString& userName);
    // The ticked groups cleared in one go; an error is shown and nothing is cleared.
    void ClearClick();

    ClearGroups ticked() const;
    void setTicked(const ClearGroups& groups);

private:
    Tdm& dm_;
    QString userName_; // who opened the dialog this time
    QCheckBox* debtors_;
    QCheckBox* items_;
    QCheckBox* users_;
    QCheckBox* departments_;
    QCheckBox* tables_;
    QCheckBox* journals_;
};

} // namespace kova
