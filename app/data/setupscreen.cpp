/*
 * Two modal screens for setting up a terminal: a small dialog that asks twice for a PIN, and the
 * setup form itself. Data goes in a circle: FormActivate() reads the stored settings into a
 * SetupFields, setFields() spreads it over the widgets, fields() gathers the widgets' text again,
 * and SaveClick() hands that to saveSetupFields(). The widgets hold plain text, and the checks
 * happen on saving. The printer list kept in printers_ has to be loaded before setFields() runs,
 * because the combo boxes are rebuilt from it. Database paths are tried at once through
 * connectTo(), while most other edits wait for Save.
 */
#include "app/data/setupscreen.h"
#include "app/data/connection.h"
#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/data/setup.h"
#include "platform/printing/printing.h"
#include "platform/report/report.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/touchbutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace kova {

namespace {

QComboBox* printerBox(QWidget* parent, const QString& name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setMinimumWidth(280);
    return box;
}

// Shows a stored printer name even when that printer is not installed here, so that saving
// without touching the list keeps it.
void fillPrinters(QComboBox* box, const QStringList& printers, const QString& current)
{
    // The list is rebuilt from nothing, so calling this again on a later activation does not pile
    // up duplicates.
    box->clear();
    // The empty first entry stands for no printer: it is what an empty stored name selects, at
    // index 0, and what a manager picks to remove one.
    box->addItem(QString());
    box->addItems(printers);
    // With front and bar installed and "old" stored, the entries become "", front, bar, old, and
    // index 3 is selected. The comparison is case-sensitive, so a stored "Bar" is added beside an
    // installed "bar".
    if (!current.isEmpty() && !printers.contains(current))
        box->addItem(current);
    box->setCurrentText(current);
    box->setCurrentIndex(box->findText(current));
}

} // namespace

// Builds the dialog without comparing the two PINs: both Create and Enter in the second field
// simply accept, and createSiteDatabase() refuses PINs that differ. The caller reads them through
// pin() and pinAgain() after the dialog has closed.
TNewDatabase::TNewDatabase(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("newdatabase"));
    setWindowTitle(QStringLiteral("New site database"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 18, 24, 18);
    outer->setSpacing(12);
    outer->addWidget(new QLabel(QStringLiteral("A new, empty database is made in the kova folder.\n"
                                               "Choose the PIN of the first manager, %1 (1 to 12 digits).")
                                    .arg(firstUserName),
                                this));
    auto* form = new QFormLayout;
    auto pinField = [this](const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setEchoMode(QLineEdit::Password);
        // Keeps out everything but the digits 0 to 9 and stops at twelve. Zero digits also match,
        // so Enter in an empty field still emits returnPressed; the lower limit of one digit is
        // enforced when the database is made. The field owns the validator and deletes it.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), e));
        return e;
    };
    EDITPIN = pinField(QStringLiteral("EDITPIN"));
    EDITPIN2 = pinField(QStringLiteral("EDITPIN2"));
    form->addRow(QStringLiteral("PIN"), EDITPIN);
    form->addRow(QStringLiteral("PIN again"), EDITPIN2);
    // Enter moves on and then creates, as on the logon keypad.
    connect(EDITPIN, &QLineEdit::returnPressed, EDITPIN2, [this] { EDITPIN2->setFocus(); });
    connect(EDITPIN2, &QLineEdit::returnPressed, this, &QDialog::accept);
    outer->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(makeTouchButton(QStringLiteral("Create"), QStringLiteral("create"), 48, this, [this] { accept(); }));
    buttons->addWidget(makeTouchButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), 48, this, [this] { reject(); }));
    outer->addLayout(buttons);
}

QString TNewDatabase::pin() const
{
    return EDITPIN->text();
}

QString TNewDatabase::pinAgain() const
{
    return EDITPIN2->text();
}

// Called by NewDatabaseClick() once the PINs have been used, whether or not the database could be
// made.
void TNewDatabase::clear()
{
    EDITPIN->clear();
    EDITPIN2->clear();
}

// Creates the widgets empty; their values arrive with FormActivate(). The object names are more
// than labels: FormActivate() and NewDatabaseClick() look up "newdatabase" and "resetall" with
// findChild() and use the result without a null check, so renaming either button here means
// changing those lookups too.
Tsetup::Tsetup(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("setup"),
                   .title = QStringLiteral("setup"),
                   .caption = QStringLiteral("Terminal setup"),
                   .bodyDirection = QBoxLayout::TopToBottom,
                   .bodyMargins = {24, 22, 24, 12},
                   .bodySpacing = 14,
                   .fillsDisplay = false},
                  parent),
      dm_(dm)
{
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(8);

    // Plain text field without a validator: a terminal number or backup time that is not a number
    // can be typed here and is refused by saveSetupFields().
    auto line = [this](const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        return e;
    };
    // A path field with its "Browse" button, and another button when given.
    auto browseRow = [this, form, &line](const QString& label, const QString& name, void (Tsetup::*browse)(),
                                         QWidget* another = nullptr) {
        QLineEdit* field = line(name);
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        // The button's name is derived from the field's, so EDITDATABASE gets EDITDATABASEBROWSE.
        // The handler is captured by value because the click comes long after this constructor's
        // locals are gone.
        row->addWidget(makeTouchButton(QStringLiteral("Browse"), name + QStringLiteral("BROWSE"), 40, this,
                                       [this, browse] { (this->*browse)(); }));
        if (another)
            row->addWidget(another);
        form->addRow(label, row);
        return field;
    };
    EDITDATABASE = browseRow(QStringLiteral("Database Path "), QStringLiteral("EDITDATABASE"), &Tsetup::BrowseDatabaseClick,
                             makeTouchButton(QStringLiteral("New database"), QStringLiteral("newdatabase"), 40, this,
                                             [this] { NewDatabaseClick(); }));

    EDITTERMINAL = line(QStringLiteral("EDITTERMINAL"));
    form->addRow(QStringLiteral("Terminal"), EDITTERMINAL);
    EDITVAT1 = line(QStringLiteral("EDITVAT1"));
    EDITVAT2 = line(QStringLiteral("EDITVAT2"));
    EDITVAT3 = line(QStringLiteral("EDITVAT3"));
    form->addRow(QStringLiteral("Vat 1"), EDITVAT1);
    form->addRow(QStringLiteral("Vat 2"), EDITVAT2);
    form->addRow(QStringLiteral("Vat 3"), EDITVAT3);

    THEMEBOX = new QComboBox(this);
    THEMEBOX->setObjectName(QStringLiteral("THEMEBOX"));
    // The choice is stored and found again by its text, not its position, so reordering these
    // entries is harmless but renaming one loses the match with settings already saved.
    THEMEBOX->addItems({QStringLiteral("Standard"), QStringLiteral("Blue"), QStringLiteral("Olive"),
                        QStringLiteral("Silver"), QStringLiteral("Custom")});
    form->addRow(QStringLiteral("Theme"), THEMEBOX);
    EDITSCROLL = line(QStringLiteral("EDITSCROLL"));
    form->addRow(QStringLiteral("Scrollbar Size"), EDITSCROLL);

    RECEIPTPRINTER = printerBox(this, QStringLiteral("RECEIPTPRINTER"));
    // Beside the receipt printer: queues without a driver get ESC/POS by themselves; this names
    // the others and the 58 mm rolls.
    EDITRECEIPTTYPES = line(QStringLiteral("EDITRECEIPTTYPES"));
    EDITRECEIPTTYPES->setPlaceholderText(QStringLiteral("printers, e.g. front, bar:58"));
    EDITRECEIPTTYPES->setToolTip(QStringLiteral("Thermal receipt printers that print ESC/POS, not PDF, for example "
                                                "\"receipt, bar:58\". Printers on a raw queue need not be listed."));
    auto* receiptRow = new QHBoxLayout;
    receiptRow->addWidget(RECEIPTPRINTER);
    receiptRow->addSpacing(12);
    receiptRow->addWidget(new QLabel(QStringLiteral("Receipt-type"), this));
    receiptRow->addWidget(EDITRECEIPTTYPES, 1);
    form->addRow(QStringLiteral("Receipt Printer"), receiptRow);
    // The array counts from 0 and the names from 1: KITCHENPRINTER[0] is the widget
    // KITCHENPRINTER1, shown as "Kitchen Printer 1".
    for (int i = 0; i < 4; ++i) {
        KITCHENPRINTER[i] = printerBox(this, QStringLiteral("KITCHENPRINTER%1").arg(i + 1));
        form->addRow(QStringLiteral("Kitchen Printer %1").arg(i + 1), KITCHENPRINTER[i]);
    }
    EDITBACKUP = line(QStringLiteral("EDITBACKUP"));
    form->addRow(QStringLiteral("Backup Timer (min) 0 Disables"), EDITBACKUP);

    EDITLOGIMAGE = browseRow(QStringLiteral("Log on image"), QStringLiteral("EDITLOGIMAGE"), &Tsetup::BrowseLogImageClick);

    INTEGERQTY = new QCheckBox(QStringLiteral("Enable decimal point qty values"), this);
    INTEGERQTY->setObjectName(QStringLiteral("INTEGERQTY"));
    ITEMPIC = new QCheckBox(QStringLiteral("Enable item pictures"), this);
    ITEMPIC->setObjectName(QStringLiteral("ITEMPIC"));
    form->addRow(QString(), INTEGERQTY);
    form->addRow(QString(), ITEMPIC);
    body()->addLayout(form, 1);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(10);
    auto button = [this, buttons](const QString& caption, const QString& name, int row, int column,
                                  std::function<void()> action) {
        // The action is moved into the button, which keeps it for as long as it can be clicked;
        // the lambdas passed below therefore capture this and no locals.
        buttons->addWidget(makeTouchButton(caption, name, 48, this, std::move(action)), row, column);
    };
    button(QStringLiteral("Save"), QStringLiteral("save"), 0, 0, [this] { SaveClick(); });
    // The callback is tested at the click, not here, so the owner can set it after construction.
    // Calling an empty std::function would throw std::bad_function_call.
    button(QStringLiteral("Variable weight bar codes"), QStringLiteral("variablecodes"), 0, 1, [this] {
        if (showVariableCodes)
            showVariableCodes();
    });
    button(QStringLiteral("design report"), QStringLiteral("designreport"), 0, 2, [] { showReportDesigner(); });
    // The picture is named by its Windows path; editPicture() maps it to the local one before
    // starting the editor.
    button(QStringLiteral("Top Bill Pic"), QStringLiteral("topbillpic"), 1, 0,
           [this] { editPicture(QStringLiteral("c:\\kova\\receipt.bmp")); });
    button(QStringLiteral("Bottom Bill Pic"), QStringLiteral("bottombillpic"), 1, 1,
           [this] { editPicture(QStringLiteral("c:\\kova\\billbottom.bmp")); });
    button(QStringLiteral("Reset all numbers erase all data"), QStringLiteral("resetall"), 1, 2, [this] {
        if (showClearAll)
            showClearAll();
    });
    // Equal stretch keeps the three columns sharing spare width evenly although the captions
    // differ much in length.
    for (int column = 0; column < 3; ++column)
        buttons->setColumnStretch(column, 1);
    body()->addLayout(buttons);

    finishFrame(&dm_.sm1);
}

// Copies the widgets as they stand, with no trimming or checking. It mirrors setFields(): a new
// setting has to be added to both, or saving would write the default from SetupFields over the
// stored value.
SetupFields Tsetup::fields() const
{
    SetupFields f;
    f.database = EDITDATABASE->text();
    f.terminal = EDITTERMINAL->text();
    f.vat1 = EDITVAT1->text();
    f.vat2 = EDITVAT2->text();
    f.vat3 = EDITVAT3->text();
    f.theme = THEMEBOX->currentText();
    f.scrollSize = EDITSCROLL->text();
    f.receiptPrinter = RECEIPTPRINTER->currentText();
    for (size_t i = 0; i < KITCHENPRINTER.size(); ++i)
        f.kitchenPrinters[i] = KITCHENPRINTER[i]->currentText();
    f.receiptTypePrinters = EDITRECEIPTTYPES->text();
    f.backupTime = EDITBACKUP->text();
    f.logImage = EDITLOGIMAGE->text();
    f.integerQty = INTEGERQTY->isChecked();
    f.itemPic = ITEMPIC->isChecked();
    return f;
}

// Depends on printers_ being current, since the five printer lists are refilled from it here.
void Tsetup::setFields(const SetupFields& f)
{
    EDITDATABASE->setText(f.database);
    EDITTERMINAL->setText(f.terminal);
    EDITVAT1->setText(f.vat1);
    EDITVAT2->setText(f.vat2);
    EDITVAT3->setText(f.vat3);
    // findText() gives -1 for a theme that is not in the list; the box then shows no choice and
    // fields() reads an empty text.
    THEMEBOX->setCurrentIndex(THEMEBOX->findText(f.theme));
    EDITSCROLL->setText(f.scrollSize);
    fillPrinters(RECEIPTPRINTER, printers_, f.receiptPrinter);
    for (size_t i = 0; i < KITCHENPRINTER.size(); ++i)
        fillPrinters(KITCHENPRINTER[i], printers_, f.kitchenPrinters[i]);
    EDITRECEIPTTYPES->setText(f.receiptTypePrinters);
    EDITBACKUP->setText(f.backupTime);
    EDITLOGIMAGE->setText(f.logImage);
    INTEGERQTY->setChecked(f.integerQty);
    ITEMPIC->setChecked(f.itemPic);
}

// A path that fails stays in the field, selected, for the manager to put right.
bool Tsetup::connectTo(const QString& path)
{
    // The path is passed in rather than read from the settings, so a path not yet saved can be
    // tried. The result tells callers whether to announce success.
    if (runGuarded([this, &path] { connectDatabase(dm_.db1, dm_.reg1, path); }))
        return true;
    EDITDATABASE->setFocus();
    EDITDATABASE->selectAll();
    return false;
}

// The order matters: printers first because setFields() builds the lists from them, then the
// stored values, then what depends on them, namely whether a database path exists to hide the "New
// database" button and to be tried.
void Tsetup::FormActivate()
{
    // Filling the screen goes on past problems: the manager is here to fix them.
    try {
        printers_ = installedPrinters();
    } catch (const PrinterError&) {
        printers_.clear(); // no print server: the lists offer only what is stored
    }
    // Reads the settings afresh, so edits left unsaved from an earlier showing are replaced.
    setFields(readSetupFields(dm_.reg1));
    // Clearing data is for a user who logged on; the setup screen of a start that stopped has none.
    findChild<QWidget*>(QStringLiteral("resetall"))->setVisible(bool(showClearAll));
    // The pictures are opened only over a connection that already exists, and a database error is
    // swallowed so that the remaining steps still run.
    if (dm_.db1.connected()) {
        try {
            dm_.PICS.setSql(QStringLiteral("SELECT * FROM PICS"));
            dm_.PICS.open();
        } catch (const fb::Error&) {
        }
    }
    // A first start has no database yet: it may make one, and has no path to try.
    findChild<QWidget*>(QStringLiteral("newdatabase"))->setVisible(EDITDATABASE->text().isEmpty());
    if (!EDITDATABASE->text().isEmpty())
        connectTo(EDITDATABASE->text());
}

// Makes the database file and stores its path in one go, so unlike a browsed path this one is kept
// even if the manager leaves without Save.
void Tsetup::NewDatabaseClick()
{
    TNewDatabase ask(this);
    if (Dialogs::current().showModal(ask) != QDialog::Accepted)
        return;
    QString path;
    // path is assigned only when createSiteDatabase() returns; after a failure it stays empty and
    // is not used.
    const bool made = runGuarded([&] { path = createSiteDatabase(dm_.reg1, ask.pin(), ask.pinAgain()); });
    // Placed before the check of made so that the PIN fields are emptied after a failure as well.
    ask.clear();
    if (!made)
        return;
    // A path is now stored, so the offer for a first start no longer applies.
    findChild<QWidget*>(QStringLiteral("newdatabase"))->hide();
    // The field has to follow the stored setting: a later Save writes the field's text as
    // DATABASE, and an empty one would be refused.
    EDITDATABASE->setText(path);
    if (connectTo(path))
        Dialogs::current().information(
            QStringLiteral("The new database %1 is ready. Save the setup, then log on as %2 with the new PIN.")
                .arg(path, firstUserName));
}

// Tries the chosen database at once but leaves the setting DATABASE alone; the path is stored when
// Save is pressed.
void Tsetup::BrowseDatabaseClick()
{
    dm_.db1.disconnect();
    FileRequest request;
    request.caption = QStringLiteral("Database");
    request.folder = kovaDir();
    request.fileName = QStringLiteral("kova.gdb");
    request.filter = QStringLiteral("Interbase  data files (*.gdb *.fdb)");
    const QString path = Dialogs::current().openFile(request);
    // An empty path means that no file was chosen; the field keeps its text.
    if (path.isEmpty())
        return;
    EDITDATABASE->setText(path);
    if (connectTo(path))
        Dialogs::current().information(QStringLiteral("Database connected ok"));
}

// Puts the chosen path into the field without opening the picture; it is stored with the other
// fields on Save.
void Tsetup::BrowseLogImageClick()
{
    FileRequest request;
    request.caption = QStringLiteral("Log on image");
    request.folder = kovaDir();
    request.filter = QStringLiteral("Bitmap image (*.bmp)");
    const QString path = Dialogs::current().openFile(request);
    if (!path.isEmpty())
        EDITLOGIMAGE->setText(path);
}

// The editor runs on its own and is not waited for. What it changes is the file in the kova
// folder; the copy in the database follows when SaveClick() calls storeDocumentPictures().
void Tsetup::editPicture(const QString& windowsPath)
{
    // The setting is taken as one program name and is not split at spaces: "gimp -n" would be
    // looked for as a program of that whole name.
    QString editor = dm_.reg1.readString(QStringLiteral("PICTUREEDITOR"));
    if (editor.isEmpty())
        editor = QStringLiteral("xdg-open");
    // An argument vector, never a shell: the path cannot turn into a command.
    if (!QProcess::startDetached(editor, {mapWindowsPath(windowsPath)}))
        Dialogs::current().error(QStringLiteral("Cannot start the picture editor \"%1\"").arg(editor));
}

void Tsetup::SaveClick()
{
    // A refused field ends the handler here, with the screen still open and the typed values in
    // place for correction.
    if (!runGuarded([this] { saveSetupFields(dm_.reg1, fields()); }))
        return;
    // Closes the dialog but does not leave this function; the steps below still run.
    accept();
    // By now the settings are written. If the pictures cannot be stored, the data module is not
    // restarted and the main menu stays open.
    if (!runGuarded([this] { storeDocumentPictures(dm_); }))
        return;
    // Has to follow saveSetupFields(), since the restart is what brings the new settings into use.
    dm_.DataModuleCreate();
    if (closeMainMenu)
        closeMainMenu();
}

} // namespace kova
