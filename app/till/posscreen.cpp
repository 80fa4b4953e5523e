/*
 * Runs the till window: it builds the widgets, turns keys, buttons and touches into calls on the
 * sale, the tables, the manager exchange and the completion, and redraws from their state. Input
 * mostly takes one route: the action runs under runGuarded, then refreshView() copies the state
 * into the widgets. The lines live in dm_.tempr, whose cursor the sale list, product header and
 * error correction share. Tender amounts are cents in tenderCents_, set just before the tender
 * hook is called. FormActivate() prepares the sale, the item buttons and the rights whenever the
 * window is shown, so it has to run before any input.
 */
#include "app/till/posscreen.h"
#include "app/data/dm.h"
#include "app/stock/itemlookscreen.h"
#include "app/data/refusal.h"
#include "app/debtors/accountscreen.h"
#include "app/debtors/debtors.h"
#include "app/till/barcode.h"
#include "app/till/completion.h"
#include "app/till/jointablesscreen.h"
#include "app/till/tillprint.h"
#include "app/users/banner.h"
#include "app/users/tillkeys.h"
#include "platform/report/report.h"
#include "platform/settings/paths.h"
#include "platform/settings/settings.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/hinttitle.h"
#include "platform/widgets/keypad.h"
#include "platform/widgets/linelist.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/screenframe.h"
#include "platform/widgets/screenscale.h"
#include "platform/widgets/touchbutton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace kova {

// Lays a dialog exactly over the till window. The dialog must have a parent widget; window()
// climbs from it to the top-level window, so any child of the till will do. The window state is
// copied after the geometry, so a maximised till gets a maximised dialog.
void coverTill(QDialog& dialog, ThemeManager& theme)
{
    applyTheme(&dialog, &theme);
    scaleForScreen(&dialog, QGuiApplication::primaryScreen()->size());
    const QWidget* till = dialog.parentWidget()->window();
    dialog.setGeometry(till->geometry());
    dialog.setWindowState(till->windowState());
}

namespace {

const QString exitQuestion = QStringLiteral("Are you sure you want to exit ?");

ThemeManager::Look themeLook(SaleLook look)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a SaleLook is added. Normal leaves the switch and shares the return below it.
    switch (look) {
    case SaleLook::Refund:
        return ThemeManager::Look::Refund;
    case SaleLook::Error:
        return ThemeManager::Look::Error;
    case SaleLook::Normal:
        break;
    }
    return ThemeManager::Look::Normal;
}

// The status line blinks: its text is shown for one period and hidden for the next.
constexpr int statusBlinkMs = 500;

QString statusStyle(StatusColour colour, bool lit)
{
    // A plate in the message's own colour with text that stands out on it, the same on every
    // theme and look. In the dark half of a blink nothing is drawn; the plate keeps its place,
    // so nothing around it moves.
    const QString shape = QStringLiteral("border-radius: 4px; padding: 2px 8px;");
    if (!lit)
        return QStringLiteral("color: transparent; background-color: transparent; ") + shape;
    // The numbers hold blue, green and red from the high byte down, so red is the low byte: 255
    // gives #ff0000, 32768 (0x008000) gives #008000 and 65535 (0x00ffff) gives #ffff00. The grey,
    // 0x202020, reads the same either way.
    const int bgr = colour == StatusColour::Red     ? 255
                    : colour == StatusColour::Green ? 32768
                    : colour == StatusColour::Yellow ? 65535
                                                     : 2105376; // dark grey
    const QString text = colour == StatusColour::Yellow ? QStringLiteral("#000000") : QStringLiteral("#ffffff");
    return QStringLiteral("color: %1; background-color: %2; ").arg(text, fromBgr(bgr).name()) + shape;
}

QLabel* boldLabel(const QString& text, int pixels, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}

// An amount the cashier reads at a glance: its caption over its value, light on a dark plate in
// colours of its own, so it keeps its contrast on every theme and look. The value label has the
// given object name.
QFrame* amountPanel(const QString& caption, const QString& name, int valuePixels, QWidget* parent)
{
    auto* panel = new QFrame(parent);
    // The frame's name differs from the value label's, e.g. "pricepanel" and "price", so a search
    // by the plain name finds the label.
    panel->setObjectName(name + QStringLiteral("panel"));
    // The rule selects the frame by its object name. A bare QFrame rule would give the two labels
    // a border and background as well, because QLabel derives from QFrame.
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: #14181d; border: 1px solid #4a5563;"
                                        " border-radius: 6px; }")
                             .arg(panel->objectName()));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(0);
    QLabel* title = boldLabel(caption, 13, panel);
    title->setStyleSheet(QStringLiteral("color: #b8c2cc;"));
    QLabel* value = boldLabel(centsText(0), valuePixels, panel);
    value->setObjectName(name);
    value->setStyleSheet(QStringLiteral("color: #ffffff;"));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(title);
    layout->addWidget(value, 1);
    return panel;
}

// When a line of the sale was rung.
QDateTime rungAt(const fb::Query& lines, int row)
{
    // The moment is kept in two columns, so both are needed to put lines of one day, or of a sale
    // that runs past midnight, in order.
    return QDateTime(lines.valueAt(row, lines.fieldIndex(QStringLiteral("DATE_"))).toDate(),
                     lines.valueAt(row, lines.fieldIndex(QStringLiteral("TIME_"))).toTime());
}

// A line as the sale list shows it: an option ("***Chips***") under its item as "+ Chips", a
// return in red, a corrected line struck through.
LineList::Line saleListLine(const QString& name, double quantity, double price, bool corrected)
{
    // The length test asks for at least one character between the stars. "***Chips***" has 11
    // characters, so mid(3, 5) leaves "Chips"; a name of six stars alone is shown as it stands.
    const bool option = name.size() > 6 && name.startsWith(QLatin1String("***")) && name.endsWith(QLatin1String("***"));
    LineList::Line line{QString::number(quantity), option ? "+ " + name.mid(3, name.size() - 6) : name,
                        centsText(toCents(price)), LineList::Mark::None, {}};
    // The correction is tested first, so a corrected return is struck through and tagged VOID
    // rather than shown in red.
    if (corrected) {
        line.mark = LineList::Mark::Struck;
        line.tag = QStringLiteral("VOID");
    } else if (quantity < 0) {
        line.mark = LineList::Mark::Alert;
        line.tag = QStringLiteral("RETURN");
    }
    return line;
}

// The open-price dialog: a keypad whose amount is the price, in cents; 0 when closed without Enter.
qint64 askOpenPrice(QWidget* parent, ThemeManager& theme)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("openprice"));
    dialog.setWindowTitle(QStringLiteral("openprice"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new GradientHeader(QStringLiteral("Enter a price"), &dialog));
    QFrame* price = amountPanel(QStringLiteral("Price"), QStringLiteral("price"), 40, &dialog);
    price->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum); // the keys take the room
    auto* amountLabel = price->findChild<QLabel*>(QStringLiteral("price"));
    layout->addWidget(price);
    auto* keypad = new Keypad({QStringLiteral("00"), QStringLiteral("CL"), QStringLiteral("Enter")}, &dialog);
    layout->addWidget(keypad, 1);
    KeypadAmount amount;
    // Enter is handled before press(), so it never reaches the amount. Capturing the locals by
    // reference holds because showModal() returns before they go out of scope.
    QObject::connect(keypad, &Keypad::keyPressed, &dialog, [&](const QString& key) {
        if (key == u"Enter") {
            dialog.accept();
            return;
        }
        amount.press(key);
        amountLabel->setText(amount.toString());
    });
    coverParentWindow(dialog, theme);
    return Dialogs::current().showModal(dialog) == QDialog::Accepted ? amount.toCents() : 0;
}

} // namespace

// manager_ keeps a reference to sale_, so sale_ has to be declared before it in the class and
// outlive it. The callback given to the sale opens the price dialog over this window; it runs only
// when the sale asks for a price, not during construction.
TPOSfrm::TPOSfrm(Tdm& dm, LoggedOnUser user, QWidget* parent)
    : QDialog(parent),
      dm_(dm),
      sale_(dm, std::move(user), [this] { return askOpenPrice(this, dm_.sm1); }),
      manager_(sale_),
      tables_(sale_)
{
    setObjectName(QStringLiteral("POSfrm"));
    // The key and button handlers reach tendering and account business through these three hooks
    // and test each for being set before the call. ACCOUNT takes a detour through the choice of a
    // debtor, after which accountSale() calls completeTender() itself.
    tender = [this](const QString& type) {
        if (type == QLatin1String("ACCOUNT"))
            accountSale();
        else
            completeTender(type);
    };
    accountPay = [this] { startAccountPayment(); };
    accountState = [this] { printAccountStatement(); };
    setWindowTitle(QStringLiteral("POSfrm"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);
    hintTitle_ = new HintTitle(this);
    hintTitle_->setObjectName(QStringLiteral("tit1"));
    outer->addWidget(hintTitle_);
    outer->addWidget(buildHeader());

    auto* body = new QHBoxLayout;
    body->setSpacing(4);
    body->addWidget(buildSaleColumn());
    body->addLayout(buildScreens(), 1);
    outer->addLayout(body, 1);
    startTimers();

    applyTheme(this, &dm_.sm1);
    scaleForScreen(this, QGuiApplication::primaryScreen()->size());
    maximise(this);
}

TPOSfrm::~TPOSfrm() = default;

// The product header over the sale's lines; the sale keeps its width whichever screen is beside it.
QWidget* TPOSfrm::buildSaleColumn()
{
    auto* saleColumn = new QWidget(this);
    saleColumn->setFixedWidth(400);
    auto* left = new QVBoxLayout(saleColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(4);
    left->addWidget(buildProductHeader());
    left->addLayout(buildAmounts());
    saleList_ = new LineList(this);
    saleList_->setObjectName(QStringLiteral("salelist"));
    left->addWidget(saleList_, 1);
    connect(saleList_, &LineList::clicked, this, [this](int index) {
        // A struck-through line has -1 in listRows_, and an index outside the list gives -1 as
        // well, so touching either moves nothing. For a real line, the cursor move triggers
        // refreshView() through the connection below.
        if (const int row = listRows_.value(index, -1); row >= 0)
            dm_.tempr.moveTo(row);
    });
    // The sale's cursor decides what the product header shows and whether a line may be corrected.
    connect(&dm_.tempr, &fb::Query::currentRowChanged, this, [this] { refreshView(); });
    return saleColumn;
}

// The sale's lines in the order rung, each corrected one struck through where it was.
void TPOSfrm::showSaleList()
{
    const fb::Query& lines = dm_.tempr;
    const int rows = lines.isOpen() ? lines.rowCount() : 0;
    QList<LineList::Line> shown;
    listRows_.clear();
    int current = -1;
    auto corrected = corrected_.cbegin();
    // Merges two lists that are both in time order: the rows of the sale and corrected_, which
    // errorCorrect() keeps sorted. The loop makes one pass more than there are rows, to add the
    // corrections rung after the last line. With lines rung at 10:00 and 10:05 and a correction of
    // 10:02, the list shows 10:00, the struck 10:02, then 10:05, and listRows_ holds 0, -1, 1.
    for (int row = 0; row <= rows; ++row) {
        const bool last = row == rows;
        const QDateTime rung = last ? QDateTime() : rungAt(lines, row);
        for (; corrected != corrected_.cend() && (last || corrected->rung <= rung); ++corrected) {
            shown.append(saleListLine(corrected->name, corrected->quantity, corrected->price, true));
            listRows_.append(-1);
        }
        if (last)
            break;
        // The size before the append is the index this line is about to get. It differs from the
        // row number once struck lines stand above: in a list of row 0, a struck line and row 1, a
        // cursor on row 1 selects index 2.
        if (row == lines.currentRow())
            current = int(shown.size());
        auto value = [&](const char* field) { return lines.valueAt(row, lines.fieldIndex(QLatin1String(field))); };
        shown.append(saleListLine(value("NAME").toString(), value("QTY").toDouble(), value("PRICE").toDouble(), false));
        listRows_.append(row);
    }
    saleList_->setLines(shown, current);
}

// The five screens, one showing at a time, over the advert.
QLayout* TPOSfrm::buildScreens()
{
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    screens_ = new QStackedWidget(this);
    // The pages must be added in the order of the Screen values, because screen() and showScreen()
    // cast between that enum and the stack's index.
    screens_->addWidget(buildProducts());
    screens_->addWidget(buildOptions());
    screens_->addWidget(buildTender());
    screens_->addWidget(buildFunctions());
    screens_->addWidget(buildTables());
    right->addWidget(screens_, 1);
    advert_ = new QLabel(this);
    advert_->setObjectName(QStringLiteral("advert"));
    advert_->setFixedHeight(110);
    advert_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); // the picture follows the panel, never the reverse
    advert_->setAlignment(Qt::AlignCenter);
    advert_->setStyleSheet(QStringLiteral("background-color: #14181d;")); // a band however wide the picture
    right->addWidget(advert_);
    return right;
}

// The status line's blink and the error-correction button's 100 ms check.
void TPOSfrm::startTimers()
{
    // The blink timer is only set up here; refreshView() starts and stops it with the status text.
    // The error-correction timer likewise waits for FormActivate() and is stopped in tryClose().
    statusBlink_.setInterval(statusBlinkMs);
    connect(&statusBlink_, &QTimer::timeout, this, [this] {
        statusLit_ = !statusLit_;
        status_->setStyleSheet(statusStyle(sale_.statusColour(), statusLit_));
    });
    errorCorrectTimer_.setInterval(100);
    connect(&errorCorrectTimer_, &QTimer::timeout, this, [this] { updateErrorCorrect(); });
}

// A till button: a failure of the database, a printer or a report is told to the user and the
// till carries on, showing what the function left behind. Hidden, it leaves its place empty, so
// the buttons a finger expects never move.
TouchButton* TPOSfrm::addButton(const QString& caption, QWidget* parent, std::function<void()> action)
{
    // These move the cashier on: a payment on account that was not tendered is dropped.
    static const QSet<QString> endPayment{QStringLiteral("Tender"),     QStringLiteral("Functions"),
                                          QStringLiteral("Products"),   QStringLiteral("Tables"),
                                          QStringLiteral("Log Out"),    QStringLiteral("Bill Print"),
                                          QStringLiteral("Place O"),    QStringLiteral("Place the order")};
    const bool endsPayment = endPayment.contains(caption);
    // The pending payment is dropped before the action runs, so the action already sees the till
    // without a paying debtor. The view is redrawn after runGuarded returns, which covers an
    // action that was refused halfway.
    TouchButton* b = makeTouchButton(caption, caption, 44, parent, [this, endsPayment, action = std::move(action)] {
        if (endsPayment)
            endAccountPayment();
        runGuarded(action);
        refreshView();
    });
    QSizePolicy policy = b->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    b->setSizePolicy(policy);
    // The caption is the key by which button() finds a button again, so it has to be unique on the
    // till. A second button with the same caption would take the first one's place here, and
    // applyRights() could no longer hide the first.
    buttons_.insert(caption, b);
    return b;
}

QWidget* TPOSfrm::buildHeader()
{
    auto* header = new GradientHeader({}, this);
    header->setObjectName(QStringLiteral("header"));
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(2);
    // Puts the caption in row 0 and its value in row 1 of the same column, and returns the value
    // label so that the caller can keep it for later updates.
    auto value = [&](const QString& caption, const QString& name, const QString& initial, int column) {
        grid->addWidget(boldLabel(caption, 13, header), 0, column);
        QLabel* label = boldLabel(initial, 20, header);
        label->setObjectName(name);
        grid->addWidget(label, 1, column);
        return label;
    };
    itemCount_ = value(QStringLiteral("Items"), QStringLiteral("ITEMCOUNT"), QStringLiteral("0"), 0);
    userName_ = value(QStringLiteral("User"), QStringLiteral("username"), {}, 1);
    userStatus_ = value(QStringLiteral("Status"), QStringLiteral("userstatus"), manager_.userStatus(), 2);
    printState_ = value(QStringLiteral("Receipt Printer"), QStringLiteral("printstate"), {}, 3);
    tableLabel_ = value(QStringLiteral("Table No."), QStringLiteral("tablelable"), QStringLiteral("..."), 4);
    // The table label is a way to the tender screen as well.
    tableLabel_->installEventFilter(this);
    grid->setColumnStretch(5, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    const std::pair<const char*, std::function<void()>> headerButtons[] = {
        {"Tender", [this] { toggleTender(); }},
        {"Functions",
         [this] {
             toggleScreen(Screen::Functions, QStringLiteral("The functions button displays a touch screen user input "
                                                            "for a variety of special functions (eg. returns and "
                                                            "multiply)"));
         }},
        {"Products", [this] { showScreen(Screen::Products); }},
        {"Tables", [this] { showOpenTables(); }},
        {"Log Out", [this] { tryClose(); }},
        {"Prt on/off", [this] { receiptOnOff(); }},
        {"Place O", [this] { placeOrderKey(); }},
        {"Bill Print", [this] { printBill(); }},
        {"Acct Pay", [this] { if (accountPay) accountPay(); }},
        {"Acct State", [this] { if (accountState) accountState(); }},
        {"Error Correct....", [this] { errorCorrect(); }},
    };
    for (const auto& [caption, action] : headerButtons)
        row->addWidget(addButton(QString::fromLatin1(caption), header, action));
    // It starts hidden and is shown only while updateErrorCorrect() finds a line that may be
    // corrected.
    button(QStringLiteral("Error Correct...."))->hide();
    grid->addLayout(row, 2, 0, 1, 6);
    return header;
}

QWidget* TPOSfrm::buildProductHeader()
{
    auto* header = new GradientHeader({}, this);
    header->setObjectName(QStringLiteral("productheader"));
    auto* layout = new QGridLayout(header);
    layout->setContentsMargins(10, 6, 10, 6);
    lineName_ = boldLabel({}, 16, header);
    lineName_->setObjectName(QStringLiteral("linename"));
    status_ = boldLabel({}, 16, header);
    status_->setObjectName(QStringLiteral("STATUS"));
    status_->hide();
    linePicture_ = new QLabel(header);
    linePicture_->setObjectName(QStringLiteral("linepicture"));
    linePicture_->setFixedSize(72, 72);
    linePicture_->setAlignment(Qt::AlignCenter);
    // This edit is hidden and stays out of the layout. It mirrors sale_.entry(), masked while a
    // manager code is being keyed; typing reaches the sale through keyPressEvent(), not through
    // this widget.
    entry_ = new QLineEdit(header);
    entry_->setObjectName(QStringLiteral("EDIT1"));
    entry_->hide();
    layout->addWidget(linePicture_, 0, 0, 2, 1);
    layout->addWidget(lineName_, 0, 1);
    layout->addWidget(status_, 1, 1);
    layout->setColumnStretch(1, 1);
    return header;
}

// The sale total beside what was tendered and the change.
QLayout* TPOSfrm::buildAmounts()
{
    auto* amounts = new QGridLayout;
    amounts->setSpacing(4);
    // The panel is looked through for its value label, because that label, not the frame, is what
    // refreshView() and completeTender() write to.
    const auto add = [&](const QString& caption, const QString& name, int valuePixels, int row, int column, int rows) {
        QFrame* panel = amountPanel(caption, name, valuePixels, this);
        amounts->addWidget(panel, row, column, rows, 1);
        return panel->findChild<QLabel*>(name);
    };
    total_ = add(QStringLiteral("Total"), QStringLiteral("TOTAL"), 40, 0, 0, 2);
    // Tendered and change are the tender's to fill.
    tendered_ = add(QStringLiteral("Tendered"), QStringLiteral("TENDERED"), 20, 0, 1, 1);
    change_ = add(QStringLiteral("Change"), QStringLiteral("CHANGE"), 20, 1, 1, 1);
    amounts->setColumnStretch(0, 3);
    amounts->setColumnStretch(1, 2);
    return amounts;
}

QWidget* TPOSfrm::buildProducts()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The departments take the rows they fill, the items all the rest.
    departments_ = new PanelGrid(7, 3, page);
    departments_->setObjectName(QStringLiteral("departments"));
    departments_->setFitRows(true);
    departments_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    departments_->setQuery(&dm_.deptqr, {QStringLiteral("NAME")});
    items_ = new PanelGrid(7, 3, page);
    items_->setObjectName(QStringLiteral("items"));
    connect(departments_, &PanelGrid::clicked, this, [this](int row) {
        bindItemButtons();
        runGuarded([&] { sale_.pressDepartment(row); });
    });
    connect(items_, &PanelGrid::clicked, this, [this](int row) {
        runGuarded([&] { sale_.pressItem(row); });
        refreshView();
    });
    layout->addWidget(departments_);
    layout->addWidget(items_, 1);
    return page;
}

// Item and option buttons show their name and price, and their picture while ITEMPIC is on (as
// it is unless set off); a change of the setting shows at the next department touched.
void TPOSfrm::bindItemButtons()
{
    const QString picture = dm_.reg1.readBool(QStringLiteral("ITEMPIC"), true) ? QStringLiteral("PIC") : QString();
    const QStringList texts{QStringLiteral("NAME"), QStringLiteral("PRICE")};
    items_->setQuery(&dm_.itemspos, texts, picture);
    options_->setQuery(&dm_.popqr1, texts, picture);
}

QWidget* TPOSfrm::buildOptions()
{
    options_ = new PanelGrid(5, 3, this);
    options_->setObjectName(QStringLiteral("options"));
    connect(options_, &PanelGrid::clicked, this, [this](int row) {
        runGuarded([&] { sale_.pressOption(row); });
        refreshView();
    });
    return options_;
}

QWidget* TPOSfrm::buildTender()
{
    auto* page = new QWidget(this);
    auto* layout = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    auto* heading = new GradientHeader(QStringLiteral("Tender"), page);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->addStretch();
    tenderCaption_ = boldLabel(currencyText(0), 28, heading);
    tenderCaption_->setObjectName(QStringLiteral("TENCAP"));
    headingRow->addWidget(tenderCaption_);
    left->addWidget(heading);
    auto* keypad = new Keypad({QStringLiteral("00"), QStringLiteral("CL")}, page);
    connect(keypad, &Keypad::keyPressed, this, &TPOSfrm::tenderKeypad);
    left->addWidget(keypad, 1);
    layout->addLayout(left, 3);

    auto* column = new QVBoxLayout;
    const std::pair<const char*, const char*> tenders[] = {
        {"Cash", "CASH"}, {"Voucher", "VOUCHER"}, {"Credit Card", "CARD"}, {"Cheque", "CHEQUE"}, {"Account", "ACCOUNT"}};
    for (const auto& [caption, type] : tenders) {
        const QString tenderType = QString::fromLatin1(type);
        column->addWidget(addButton(QString::fromLatin1(caption), page, [this, tenderType] { tenderButton(tenderType); }), 1);
    }
    // The five tenders are already in the column, so index 1 puts this button between Cash and
    // Voucher. It stands outside the table because it opens the drawer and has no tender type.
    column->insertWidget(1, addButton(QStringLiteral("No Sale"), page, [this] { noSale(); }), 1);
    layout->addLayout(column, 2);
    return page;
}

QWidget* TPOSfrm::buildFunctions()
{
    auto* page = new QWidget(this);
    auto* layout = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    auto* heading = new GradientHeader(QStringLiteral("Functions"), page);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->addStretch();
    functionCaption_ = boldLabel(QStringLiteral("0.00"), 28, heading);
    functionCaption_->setObjectName(QStringLiteral("FUNCTLAB"));
    headingRow->addWidget(functionCaption_);
    left->addWidget(heading);
    auto* keypad = new Keypad({QStringLiteral("00"), QStringLiteral("CL")}, page);
    connect(keypad, &Keypad::keyPressed, this, &TPOSfrm::functionKeypad);
    left->addWidget(keypad, 1);
    layout->addLayout(left, 3);

    auto* grid = new QGridLayout;
    const std::pair<const char*, std::function<void()>> functions[] = {
        {"Qty (X)", [this] { quantityButton(); }},
        {"Manager", [this] { managerButton(); }},
        {"Receipt on/off", [this] { receiptOnOff(); }},
        {"Return", [this] { returnKey(); }},
        {"New Table", [this] { openTable(functionTableNo()); }},
        {"Pick up Table", [this] { pickUpTable(functionTableNo()); }},
        {"Place the order", [this] { placeOrderKey(); }},
        {"Show open tables", [this] { showOpenTables(); }},
        {"Print the Bill", [this] { printBill(); }},
        {"Re-Print an Invoice", [this] { reprint(); }},
    };
    int i = 0;
    for (const auto& [caption, action] : functions) {
        // Buttons fill the grid two to a row in the order of the table: "Return" is number 3 and
        // lands in row 1, column 1. The table actions read the keypad's number when pressed, not
        // here.
        grid->addWidget(addButton(QString::fromLatin1(caption), page, action), i / 2, i % 2);
        ++i;
    }
    layout->addLayout(grid, 3);
    return page;
}

QWidget* TPOSfrm::buildTables()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GradientHeader(QStringLiteral("Tables"), page));
    auto* row = new QHBoxLayout;
    row->addWidget(addButton(QStringLiteral("All / Mine"), page, [this] { tables_.switchList(); }));
    row->addWidget(addButton(QStringLiteral("Join "), page, [this] { joinTables(); }));
    row->addStretch();
    layout->addLayout(row);
    tableGrid_ = new PanelGrid(5, 5, page);
    tableGrid_->setObjectName(QStringLiteral("tables"));
    tableGrid_->setQuery(&dm_.curtableqr, {QStringLiteral("TABLENO"), QStringLiteral("USERNAME")});
    connect(tableGrid_, &PanelGrid::clicked, this, [this](int row) {
        runGuarded([&] { touchTable(row); });
        refreshView();
    });
    layout->addWidget(tableGrid_, 1);
    return page;
}

// Called by showEvent(), so it runs again whenever the window is shown and must leave nothing over
// from earlier use. The tender amount and multiplier are reset, and the item buttons are bound
// before the first department is pressed, so its items have a grid to appear in.
void TPOSfrm::FormActivate()
{
    // No web view in this build: the last snapshot of the banner page stands in for it.
    advertSnapshot_ = QImage(kovaDir() + QStringLiteral("/web1.jpg"));
    showAdvert();
    // The pictures are opened in a guarded step of their own, so a failure there is reported and
    // the sale below is still activated.
    runGuarded([this] { openPictures(dm_); });
    tenderCents_ = 0;
    sale_.setMultiplier(1);
    printState_->setText(dm_.reg1.readString(QStringLiteral("RECEIPTSTATUS")));
    bindItemButtons();
    userName_->setText(sale_.user().name);
    applyRights();
    runGuarded([this] {
        sale_.activate();
        sale_.refresh();
        // The first department's items show at once: the product screen is never empty.
        if (dm_.deptqr.rowCount() > 0)
            sale_.pressDepartment(0);
    });
    showScreen(Screen::Products);
    refreshView();
    errorCorrectTimer_.start();
}

// Both the built-in banner and the scaled snapshot are made for the label's present size, which is
// why resizeEvent() calls this again. Scaling starts from advertSnapshot_ each time, so repeated
// resizing doesn't blur the picture. The banner steps in while the snapshot is null, be it unread,
// missing or undecodable.
void TPOSfrm::showAdvert()
{
    const QImage advert = advertSnapshot_.isNull()
        ? builtInBanner(advert_->size())
        : advertSnapshot_.scaled(advert_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    advert_->setPixmap(QPixmap::fromImage(advert));
}

void TPOSfrm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    showAdvert();
}

void TPOSfrm::applyRights()
{
    // One right can govern several buttons: TABLES shows or hides eight of them. The captions must
    // match those given to addButton() letter for letter. This hides buttons only; the keyboard's
    // rights are checked in dispatch().
    const std::pair<const char*, const char*> controls[] = {
        {"RETURN", "Return"},           {"DEBTSALE", "Account"},         {"DEBTROC", "Acct Pay"},
        {"DEBTSTATE", "Acct State"},    {"TABLES", "Tables"},            {"TABLES", "Place O"},
        {"TABLES", "Bill Print"},       {"TABLES", "Print the Bill"},    {"TABLES", "New Table"},
        {"TABLES", "Pick up Table"},    {"TABLES", "Place the order"},   {"TABLES", "Show open tables"},
        {"NOSALE", "No Sale"},          {"REPRINTINV", "Re-Print an Invoice"},
    };
    for (const auto& [right, caption] : controls)
        button(QString::fromLatin1(caption))->setVisible(allowed(right));
    // Error correction needs the right and a suitable line, so it is left out of the table and
    // decided here.
    updateErrorCorrect();
}

TPOSfrm::Screen TPOSfrm::screen() const
{
    return Screen(screens_->currentIndex());
}

void TPOSfrm::showScreen(Screen screen)
{
    screens_->setCurrentIndex(int(screen));
}

// A second press of the same button leads back to the products. The hint is set only when the
// screen opens, so going back leaves the last one standing.
void TPOSfrm::toggleScreen(Screen screen, const QString& hint)
{
    if (this->screen() == screen) {
        showScreen(Screen::Products);
        return;
    }
    showScreen(screen);
    hintTitle_->setText(hint);
}

void TPOSfrm::toggleTender()
{
    toggleScreen(Screen::Tender,
                 QStringLiteral("The tender button displays a touch screen user input for acceping money at the till"));
}

void TPOSfrm::updateErrorCorrect()
{
    // The button asks for PLACED to be exactly "F", so a line sent to the kitchen hides it, and so
    // does a missing value. The eof test comes first because without a current line there is no
    // PLACED to read.
    const bool lineOpen = !dm_.tempr.eof() && dm_.tempr.value(QStringLiteral("PLACED")).toString() == u"F";
    button(QStringLiteral("Error Correct...."))->setVisible(allowed("ERRORCORRECT") && lineOpen);
}

// Copies the state of the sale, tables and manager exchange into the widgets without changing the
// sale, so it can be called after any action. The cursor signal of dm_.tempr calls it too; moving
// that cursor in here would make it call itself.
void TPOSfrm::refreshView()
{
    dm_.sm1.setLook(themeLook(sale_.look()));
    entry_->setEchoMode(manager_.entryMasked() ? QLineEdit::Password : QLineEdit::Normal);
    entry_->setText(sale_.entry());
    total_->setText(sale_.totalText());
    // Tendered and change are the last sale's until the next one has a line.
    if (dm_.tempr.isOpen() && dm_.tempr.rowCount() > 0) {
        tendered_->setText(centsText(0));
        change_->setText(centsText(0));
    }
    // A new message shows at once, lit; with nothing to say the line neither shows nor blinks.
    if (status_->text() != sale_.statusText()) {
        // Text and timer are touched only when the message differs, so the redraw after each key
        // doesn't restart the blink. A message followed by an empty one stops the timer, and the
        // next begins lit.
        status_->setText(sale_.statusText());
        statusLit_ = true;
        if (sale_.statusText().isEmpty())
            statusBlink_.stop();
        else
            statusBlink_.start();
    }
    // Set outside the comparison because the colour can change while the text stays the same.
    status_->setStyleSheet(statusStyle(sale_.statusColour(), statusLit_));
    status_->setVisible(!sale_.statusText().isEmpty());
    itemCount_->setText(QString::number(sale_.itemCount()));
    tableLabel_->setText(tables_.label());
    userStatus_->setText(manager_.userStatus());
    // The hint title keeps a screen button's hint until the engine gives a new one.
    if (sale_.hint() != saleHint_) {
        saleHint_ = sale_.hint();
        hintTitle_->setText(saleHint_);
    }

    // A ring-up shows the options it offers or the products, once; after that the screen
    // buttons choose, so a cashier can tender without taking the options.
    if (sale_.ringUpCount() != ringUpsShown_) {
        ringUpsShown_ = sale_.ringUpCount();
        showScreen(sale_.panel() == SalePanel::Options ? Screen::Options : Screen::Products);
    }

    showSaleList();
    const bool line = !dm_.tempr.eof();
    lineName_->setText(line ? dm_.tempr.value(QStringLiteral("NAME")).toString() : QString());
    // A line without a picture, or with bytes that Qt can't decode, gives a null image, and the
    // label is then emptied rather than left with the previous line's picture.
    const QImage picture =
        line ? QImage::fromData(dm_.tempr.value(QStringLiteral("PIC")).toByteArray()) : QImage();
    linePicture_->setPixmap(picture.isNull() ? QPixmap()
                                             : QPixmap::fromImage(picture.scaled(linePicture_->size(), Qt::KeepAspectRatio,
                                                                                 Qt::SmoothTransformation)));
    updateErrorCorrect();
}

void TPOSfrm::keyPressEvent(QKeyEvent* event)
{
    // A modifier on its own is part of the next key, not a key of its own.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return;
    default:
        break;
    }
    // The event isn't passed on to QDialog, which would close the window on Escape or press a
    // default button on Enter. Here both keys go through dispatch() like the rest and can be
    // assigned to till functions.
    const QString text = keyText(event->key(), event->modifiers());
    runGuarded([&] { dispatch(text); });
    refreshView();
}

void TPOSfrm::dispatch(const QString& text)
{
    // A multiplier of 0 is put back to 1 before the key acts; a negative one, as refund mode sets
    // it, is left alone.
    if (sale_.multiplier() == 0)
        sale_.setMultiplier(1);
    for (const TillKeySetting& f : tillKeySettings) {
        // The assignment is read at each key press, so a changed setting works at once. An empty
        // setting is skipped; otherwise a key that gives no text would match the first function
        // left unassigned.
        const QString setting = dm_.reg1.readString(QLatin1String(f.setting));
        if (setting.isEmpty() || setting != text)
            continue;
        // The first setting that matches takes the key; without the right it does nothing.
        if (allowed(f.right))
            runKey(f.function);
        return;
    }
    // A key with no function is typed into the sale: a single digit as its number, other text as
    // it is, which lets letters of a code through. The size test comes first because at(0) needs a
    // character to be there.
    if (text.size() == 1 && text.at(0).isDigit())
        sale_.keyDigit(text.at(0).digitValue());
    else if (!text.isEmpty())
        sale_.keyText(text);
}

// dispatch() has already checked the user's right to the function, so nothing is checked again
// here. A call from anywhere else would have to do so itself.
void TPOSfrm::runKey(TillKey key)
{
    switch (key) {
    case TillKey::Exit:
        return exitKey();
    case TillKey::NewTable:
        return openTable(typedTableNo());
    case TillKey::PickUpTable:
        return pickUpTable(typedTableNo());
    case TillKey::PlaceOrder:
        return placeOrderKey();
    case TillKey::NoSale:
        return noSale();
    case TillKey::Manager:
        return managerKey();
    case TillKey::Cash:
        return tenderKey(QStringLiteral("CASH"));
    case TillKey::Card:
        return tenderKey(QStringLiteral("CARD"));
    case TillKey::Voucher:
        return tenderKey(QStringLiteral("VOUCHER"));
    case TillKey::Cheque:
        return tenderKey(QStringLiteral("CHEQUE"));
    case TillKey::ReceiptOnOff:
        return receiptOnOff();
    case TillKey::DoubleZero:
        return sale_.doubleZero();
    case TillKey::Decimal:
        return sale_.decimalPoint();
    case TillKey::Return:
        return returnKey();
    case TillKey::Lookup:
        return lookup();
    case TillKey::Clear:
        return clearKey();
    case TillKey::Multiply:
        return sale_.multiply();
    case TillKey::Product:
        sale_.ringUp();
        return;
    }
}

// Table numbers are typed like codes: the digits as an integer ("12" shows as 0.12).
int TPOSfrm::typedTableNo() const
{
    // Text that is no amount counts as 0, and so does a negative one. A long code, such as a
    // scanned barcode, stops at the largest int, 2147483647, where a plain cast would turn it into
    // some unrelated table number.
    return int(std::clamp<qint64>(entryCents(sale_.entry()).value_or(0), 0, std::numeric_limits<int>::max()));
}

int TPOSfrm::functionTableNo() const
{
    return int(std::clamp<qint64>(functionKeys_.toCents(), 0, std::numeric_limits<int>::max()));
}

// The exit key asks first, while the "Log Out" button goes straight to tryClose(); the closing
// rule applies to both.
void TPOSfrm::exitKey()
{
    if (Dialogs::current().question(exitQuestion))
        tryClose();
}

// The table functions report success only when they did what was asked; a refusal leaves its
// own status.
void TPOSfrm::openTable(int tableNo)
{
    if (!tables_.open(tableNo))
        return;
    tableNumberUsed();
    sale_.showStatus(QStringLiteral("NEW TABLE %1 OPEN").arg(tableNo), StatusColour::Green);
    showScreen(Screen::Products);
}

void TPOSfrm::pickUpTable(int tableNo)
{
    if (!tables_.pickUp(tableNo))
        return;
    tableNumberUsed();
    sale_.showStatus(QStringLiteral("PICKUP TABLE %1 OPEN").arg(tableNo), StatusColour::Green);
}

// The typed number is used up; left in the entry line it would be rung up as a code.
void TPOSfrm::tableNumberUsed()
{
    // The number may have come from the entry line or from the function keypad, depending on
    // whether a key or a button was used, so both are cleared.
    sale_.clearEntry();
    functionKeys_.clear();
    functionCaption_->setText(functionKeys_.toString());
}

void TPOSfrm::placeOrderKey()
{
    if (tables_.place())
        sale_.showStatus(QStringLiteral("ORDER PLACED"), StatusColour::Green);
}

void TPOSfrm::showOpenTables()
{
    tables_.showOpenTables();
    showScreen(Screen::Tables);
}

// A touched table takes the till's place: the order on the till is placed first.
void TPOSfrm::touchTable(int row)
{
    // The number is read before the order is placed: the row index belongs to the list as it was
    // touched, and placing may change that list.
    const int tableNo = dm_.curtableqr.valueAt(row, dm_.curtableqr.fieldIndex(QStringLiteral("TABLENO"))).toInt();
    if (!tables_.place())
        return;
    pickUpTable(tableNo);
    // pickUpTable() returns nothing, so success is read from the table now open. After a refusal
    // the cashier stays on the table screen and can touch another one.
    if (tables_.openTable() == tableNo)
        showScreen(Screen::Products);
}

void TPOSfrm::joinTables()
{
    if (!tables_.place())
        return;
    JoinTablesScreen dialog(dm_, tables_, this);
    // The dialog's result isn't needed, because the joining is done inside it. A cancelled dialog
    // leaves the tables as they were, apart from the order placed just before.
    Dialogs::current().showModal(dialog);
}

void TPOSfrm::printBill()
{
    showBill(dm_, tables_.openTable());
}

void TPOSfrm::noSale()
{
    openDrawer(dm_);
}

void TPOSfrm::managerKey()
{
    manager_.key();
}

// The tender key and the tender button differ only in where the amount comes from: the entry line
// here, the tender keypad in tenderButton(). Both must set tenderCents_ before calling the hook,
// which is given only the type. An empty or unreadable entry line counts as 0.
void TPOSfrm::tenderKey(const QString& type)
{
    tenderCents_ = entryCents(sale_.entry()).value_or(0);
    if (tender)
        tender(type);
}

void TPOSfrm::tenderButton(const QString& type)
{
    tenderCents_ = tenderKeys_.toCents();
    if (tender)
        tender(type);
}

void TPOSfrm::completeTender(const QString& type, const std::optional<Debtor>& account)
{
    Tender t;
    t.type = type;
    t.amountCents = tenderCents_;
    t.table = tables_.hold();
    // A debtor passed in means a sale on account, whatever payment is pending. Without one, a
    // debtor chosen in startAccountPayment() turns this tender into a payment on account, and with
    // neither it is an ordinary sale.
    t.payOnAccount = !account && payingDebtor_;
    t.debtor = account ? account : payingDebtor_;
    // The posting is set exactly when there is a debtor, since completeSale() throws for account
    // business that lacks either. It runs inside the completion's transaction, so an exception
    // from it rolls the whole completion back.
    if (t.debtor)
        t.postToDebtor = [this, payment = t.payOnAccount](fb::Transaction& tx, const DebtorPosting& p) {
            postWorkTableToDebtor(dm_, tx, p, payment);
        };
    // A payment is a transaction of its own; lines rung meanwhile would go with it unpaid.
    if (t.payOnAccount && saleHasLines())
        throw Refusal(QStringLiteral("A payment on account is taken on its own: tender or clear the sale's lines first."));
    const Completion done = completeSale(sale_, t);
    // Errors are shown for each outcome: a completed sale can still carry one, for instance when
    // printing failed.
    for (const QString& error : done.errors)
        Dialogs::current().error(error);
    // Only a completed sale clears the keypad, the struck-through lines and the pending payment.
    // When the amount is short or the posting fails the sale is still on the till, so these stay
    // for another try.
    if (done.outcome == Completion::Outcome::Completed) {
        tendered_->setText(centsText(done.tenderedCents));
        change_->setText(centsText(done.changeCents));
        tenderKeys_.clear();
        tenderCaption_->setText(currencyText(0));
        corrected_.clear();
        if (t.payOnAccount)
            endAccountPayment();
    }
    // The redraw comes before the completion's hint, because refreshView() writes the sale's own
    // hint over the title whenever that has changed.
    refreshView();
    if (!done.hint.isEmpty())
        hintTitle_->setText(done.hint);
    if (done.logOff) {
        // The flag is set before the window closes, because openTillScreen() reads it as soon as
        // the modal call returns. accept() closes directly, without the check for open lines that
        // tryClose() makes.
        logOff_ = true;
        accept();
    }
}

bool TPOSfrm::saleHasLines() const
{
    return dm_.tempr.isOpen() && dm_.tempr.rowCount() > 0;
}

void TPOSfrm::accountSale()
{
    Tselectaccount dialog(dm_, this);
    if (Dialogs::current().showModal(dialog) != QDialog::Accepted)
        return;
    // The dialog can be accepted with no debtor in it. That is thrown as a refusal for runGuarded
    // to report, and nothing has been changed yet.
    const std::optional<Debtor> debtor = dialog.debtor();
    if (!debtor)
        throw Refusal(QStringLiteral("There are no customer accounts yet: add one under Debtors first."));
    // completeTender() works from tenderCents_, which was set before the debtor was chosen; the
    // entry line gets the same amount as text. The amount is zeroed once the completion has
    // returned.
    sale_.setEntry(centsText(tenderCents_));
    tenderCaption_->setText(QStringLiteral("0.00"));
    showScreen(Screen::Products);
    completeTender(QStringLiteral("ACCOUNT"), debtor);
    tenderCents_ = 0;
}

void TPOSfrm::startAccountPayment()
{
    if (saleHasLines()) {
        sale_.showStatus(QStringLiteral("Tender or clear the sale before a payment on account"), StatusColour::Red);
        return;
    }
    showScreen(Screen::Tender);
    // A payment on account can't itself be charged to an account, and it must not share the till
    // with new lines. The Account tender and the product buttons therefore stay hidden until
    // endAccountPayment() brings them back.
    button(QStringLiteral("Account"))->hide();
    departments_->hide();
    items_->hide();
    // Either the dialog or the balance query can throw. The hidden buttons are then restored
    // before the exception goes on to the caller's runGuarded; without this the till would be left
    // without its products.
    try {
        Tselectaccount dialog(dm_, this, QStringLiteral("selectaccount1"));
        const std::optional<Debtor> debtor =
            Dialogs::current().showModal(dialog) == QDialog::Accepted ? dialog.debtor() : std::nullopt;
        if (!debtor) {
            endAccountPayment();
            return;
        }
        const qint64 balance = debtorBalance(dm_.db1, debtor->number);
        sale_.showStatus(debtor->name + QStringLiteral(" outstanding = ") + currencyText(balance), StatusColour::Yellow);
        // Set last, when the dialog and the balance query have succeeded. From here on each tender
        // counts as this debtor's payment, until one completes or a button that moves the cashier
        // on ends it.
        payingDebtor_ = debtor;
    } catch (...) {
        endAccountPayment();
        throw;
    }
}

// Does no harm when no payment is pending, which lets addButton() call it without asking. The
// Account button comes back only for a user with the right to it.
void TPOSfrm::endAccountPayment()
{
    payingDebtor_.reset();
    departments_->show();
    items_->show();
    button(QStringLiteral("Account"))->setVisible(allowed("DEBTSALE"));
}

void TPOSfrm::printAccountStatement()
{
    // The statement borrows the sale's work table.
    if (saleHasLines())
        return;
    button(QStringLiteral("Account"))->setVisible(allowed("DEBTSALE"));
    Tselectaccount2 dialog(dm_, this);
    if (Dialogs::current().showModal(dialog) != QDialog::Accepted)
        return;
    const std::optional<Debtor> debtor = dialog.debtor();
    if (!debtor)
        return;
    Report report;
    prepareStatement(dm_, report, *debtor, dialog.startDate(), sale_.user().name);
    report.showPreview();
}

void TPOSfrm::receiptOnOff()
{
    printState_->setText(toggleReceipt(dm_.reg1));
}

void TPOSfrm::returnKey()
{
    toggleRefundMode(sale_);
}

void TPOSfrm::lookup()
{
    // The program's one item look-up, keyed like the till: the product key chooses, the exit
    // key closes; the chosen item is rung up.
    Titemlook dialog(dm_.db1, dm_.sm1,
                     {QStringLiteral("lookup"), QStringLiteral("Look for a product"),
                      dm_.reg1.readString(QStringLiteral("PRODUCTKEY")), dm_.reg1.readString(QStringLiteral("EXITKEY"))},
                     this);
    Dialogs::current().showModal(dialog);
    // The choice is the current row of the dialog's own query, so it is read while the dialog
    // object still exists. At eof there is no item to ring up.
    fb::Query& chosen = dialog.lookup().LOOKUPQR;
    if (!chosen.eof())
        sale_.ringUpBarcode(chosen.value(QStringLiteral("BARCODE")).toString());
}

void TPOSfrm::clearKey()
{
    QApplication::beep();
    sale_.clear();
}

void TPOSfrm::quantityButton()
{
    // The caption is copied before the keypad is cleared and the caption rewritten; the other way
    // round, the sale would be multiplied by an empty amount.
    sale_.setEntry(functionCaption_->text());
    functionKeys_.clear();
    functionCaption_->setText(functionKeys_.toString());
    sale_.multiply();
}

void TPOSfrm::managerButton()
{
    manager_.button(functionKeys_);
    // button() takes the code and clears functionKeys_, so the caption is redrawn at once and the
    // code doesn't stay readable on the screen.
    functionCaption_->setText(functionKeys_.toString());
}

void TPOSfrm::errorCorrect()
{
    const fb::Query& lines = dm_.tempr;
    if (lines.eof())
        return;
    // The line is copied before the correction, because correctError() deletes it and refreshes
    // the sale, after which the cursor no longer stands on it.
    const CorrectedLine line{rungAt(lines, lines.currentRow()), lines.value(QStringLiteral("NAME")).toString(),
                             lines.value(QStringLiteral("QTY")).toDouble(),
                             lines.value(QStringLiteral("PRICE")).toDouble()};
    if (correctError(sale_, dm_.lastInvoiceNo) != Correction::Done)
        return;
    // Keeps corrected_ in the order rung, which showSaleList() relies on for its merge. With
    // corrections of 10:00 and 10:05 in the list, one of 10:02 goes between them and a second one
    // of 10:05 goes to the end.
    const auto later = std::ranges::upper_bound(corrected_, line.rung, {}, &CorrectedLine::rung);
    corrected_.insert(later, line);
}

void TPOSfrm::reprint()
{
    // The keypad's digits are the invoice number, although the caption shows them as an amount:
    // 1234 typed reads 12.34 and reprints invoice 1234.
    reprintInvoice(dm_, int(functionKeys_.toCents()));
}

void TPOSfrm::tenderKeypad(const QString& key)
{
    tenderKeys_.press(key);
    // CL does more than empty the amount: it also takes the till back to the normal look, for
    // example after an error. The function keypad does the same.
    if (key == u"CL")
        sale_.setLook(SaleLook::Normal);
    tenderCaption_->setText(currencyText(tenderKeys_.toCents()));
    refreshView();
}

void TPOSfrm::functionKeypad(const QString& key)
{
    functionKeys_.press(key);
    if (key == u"CL")
        sale_.setLook(SaleLook::Normal);
    functionCaption_->setText(functionKeys_.toString());
    refreshView();
}

bool TPOSfrm::tryClose()
{
    const auto refusal = logOutRefusal(sale_);
    // logOutRefusal() can reset the look and end refund mode, so the till is redrawn before any
    // message box covers it.
    refreshView();
    if (refusal) {
        Dialogs::current().error(*refusal);
        return false;
    }
    errorCorrectTimer_.stop();
    // Ends the dialog through the base class, because reject() is overridden to call this method
    // and would come straight back here.
    QDialog::done(QDialog::Accepted);
    return true;
}

void TPOSfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TPOSfrm::closeEvent(QCloseEvent* event)
{
    // A window that is already hidden has been through its closing, so the event is accepted
    // without asking again. Otherwise the closing rule decides, and a refusal keeps the window
    // open.
    if (!isVisible() || tryClose())
        event->accept();
    else
        event->ignore();
}

bool TPOSfrm::eventFilter(QObject* watched, QEvent* event)
{
    // A QLabel has no clicked signal, so the release of the mouse button is caught here. Returning
    // true ends the event's handling; all other events go on to QDialog.
    if (watched == tableLabel_ && event->type() == QEvent::MouseButtonRelease) {
        toggleTender();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TPOSfrm::reject()
{
    // Whatever dismisses the dialog by rejecting it has to pass the closing rule, so it can't be
    // closed that way with lines on the till.
    tryClose();
}

// Blocks until the till window closes. The flag returned is set only when a completed sale asks
// for the logon screen, so leaving through "Log Out" alone doesn't set it.
bool openTillScreen(Tdm& dm, const LoggedOnUser& user)
{
    TPOSfrm screen(dm, user);
    Dialogs::current().showModal(screen);
    return screen.logOffRequested();
}

} // namespace kova
