#pragma once
// The setup screen: a manager edits this terminal's settings; Save writes them, stores the
// document pictures and restarts the data module with the new settings. On a first start with
// no database it offers to make a new, empty site database.

#include "platform/widgets/screenframe.h"

#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace kova {

class Tdm;
struct SetupFields;

// Asks for the first manager's PIN of a new site database, twice, hidden as it is typed.
class TNewDatabase : public QDialog {
    Q_OBJECT
public:
    explicit TNewDatabase(QWidget* parent = nullptr);

    QString pin() const;
    QString pinAgain() const;
    // Empties both fields, so that no copy of the PIN stays on the screen.
    void clear();

private:
    QLineEdit* EDITPIN;
    QLineEdit* EDITPIN2;
};

class Tsetup : public ScreenFrame {
    Q_OBJECT
public:
    explicit Tsetup(Tdm& dm, QWidget* parent = nullptr);

    // Activation: printer lists, the stored settings (also those that cannot be used, to be put
    // right) and a connection test of the database path, when there is one.
    void FormActivate() override;
    // Save, in its order: settings, close, pictures, data module restart, main menu closed.
    void SaveClick();
    void BrowseDatabaseClick();
    // A first start: makes a new site database in the kova folder with the PIN asked for twice,
    // saves it as DATABASE and connects it.
    void NewDatabaseClick();
    void BrowseLogImageClick();
    // Starts the picture editor on one of the two document pictures.
    void editPicture(const QString& windowsPath);

    SetupFields fields() const;
    void setFields(const SetupFields& f);

    // Screens of later parts of the program and the main menu's close; unset ones do nothing.
    std::function<void()> showVariableCodes;
    std::function<void()> showClearAll;
    std::function<void()> closeMainMenu;

    QLineEdit* databaseField() const { return EDITDATABASE; }

private:
    bool connectTo(const QString& path);

    Tdm& dm_;
    QStringList printers_;
    QLineEdit* EDITDATABASE;
    QLineEdit* EDITTERMINAL;
    QLineEdit* EDITVAT1;
    QLineEdit* EDITVAT2;
    QLineEdit* EDITVAT3;
    QComboBox* THEMEBOX;
    QLineEdit* EDITSCROLL;
    QComboBox* RECEIPTPRINTER;
    std::array<QComboBox*, 4> KITCHENPRINTER;
    QLineEdit* EDITRECEIPTTYPES;
    QLineEdit* EDITBACKUP;
    QLineEdit* EDITLOGIMAGE;
    QCheckBox* INTEGERQTY;
    QCheckBox* ITEMPIC;
};

} // namespace kova
