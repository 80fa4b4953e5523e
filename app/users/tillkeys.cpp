#include "app/users/tillkeys.h"

#include <QKeySequence>

namespace kova {

namespace {

struct NamedKey {
    int key;
    const char* name;
};

// Names the till's key table has always used, which differ from Qt's own.
constexpr NamedKey namedKeys[] = {
    {Qt::Key_Backspace, "BkSp"}, {Qt::Key_Tab, "Tab"},       {Qt::Key_Backtab, "Tab"},
    {Qt::Key_Return, "Enter"},   {Qt::Key_Enter, "Enter"},   {Qt::Key_Escape, "Esc"},
    {Qt::Key_Space, "Space"},    {Qt::Key_PageUp, "PgUp"},   {Qt::Key_PageDown, "PgDn"},
    {Qt::Key_End, "End"},        {Qt::Key_Home, "Home"},     {Qt::Key_Left, "Left"},
    {Qt::Key_Up, "Up"},          {Qt::Key_Right, "Right"},   {Qt::Key_Down, "Down"},
    {Qt::Key_Insert, "Ins"},     {Qt::Key_Delete, "Del"},    {Qt::Key_Shift, "Shift"},
    {Qt::Key_Control, "Ctrl"},   {Qt::Key_Alt, "Alt"},       {Qt::Key_AltGr, "AltGr"},
    {Qt::Key_Meta, "Meta"},
};

QString keyName(int key)
{
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return QString(QChar(key));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    for (const NamedKey& k : namedKeys)
        if (k.key == key)
            return QString::fromLatin1(k.name);
    // Any other key: Qt's portable name, the same on every keyboard layout and language. Qt
    // makes up text for keys it has no name for; only a name that reads back as the same key
    // is one.
    const QString name = QKeySequence(key).toString(QKeySequence::PortableText);
    const QKeySequence back = QKeySequence::fromString(name, QKeySequence::PortableText);
    if (back.count() != 1 || back[0].toCombined() != key)
        return {};
    return name;
}

} // namespace

QString keyText(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const QString name = keyName(qtKey);
    if (name.isEmpty())
        return {};
    // A modifier key pressed alone is reported with or without its own flag depending on the
    // platform; dropping it keeps the text the same everywhere.
    struct Prefix {
        Qt::KeyboardModifier modifier;
        int ownKey;
        const char* text;
    };
    constexpr Prefix prefixes[] = {
        {Qt::ShiftModifier, Qt::Key_Shift, "Shift+"},
        {Qt::ControlModifier, Qt::Key_Control, "Ctrl+"},
        {Qt::AltModifier, Qt::Key_Alt, "Alt+"},
    };
    QString text;
    for (const Prefix& p : prefixes)
        if (modifiers.testFlag(p.modifier) && qtKey != p.ownKey)
            text += QLatin1String(p.text);
    return text + name;
}

const std::array<TillKeySetting, 18> tillKeySettings{{
    {TillKey::Exit, "EXITKEY", "Exit", nullptr, 9},
    {TillKey::NewTable, "NEWTABKEY", "New Table", "TABLES", 13},
    {TillKey::PickUpTable, "PICKUPTABKEY", "Pickup Table", "TABLES", 14},
    {TillKey::PlaceOrder, "PLACEORDERKEY", "Place Order", "TABLES", 15},
    {TillKey::NoSale, "NOSALEKEY", "No Sale (Open Drawer)", "NOSALE", 17},
    {TillKey::Manager, "MGRKEY", "Manager Mode", nullptr, 3},
    {TillKey::Cash, "CASHKEY", "Cash Tender", nullptr, 5},
    {TillKey::Card, "CARDKEY", "Card Tender", nullptr, 7},
    {TillKey::Voucher, "VOUCHERKEY", "Voucher Tender", nullptr, 8},
    {TillKey::Cheque, "CHQKEY", "Cheque Tender", nullptr, 6},
    {TillKey::ReceiptOnOff, "RECEIPTONOFFKEY", "Receipt on/off", nullptr, 12},
    {TillKey::DoubleZero, "DOUBLEZEROKEY", "Double Zero (00)", nullptr, 11},
    {TillKey::Decimal, "DECIMALKEY", "Decimal Point", nullptr, 16},
    {TillKey::Return, "RETURNKEY", "Return", "RETURN", 2},
    {TillKey::Lookup, "LOOKUPKEY", "Lookup ", nullptr, 0},
    {TillKey::Clear, "CLEARKEY", "Clear", nullptr, 10},
    {TillKey::Multiply, "MULTIPLY", "Times Multiply ( X )", nullptr, 1},
    {TillKey::Product, "PRODUCTKEY", "Product Select (PLU)", nullptr, 4},
}};

} // namespace kova
