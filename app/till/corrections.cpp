#include "app/till/corrections.h"
#include "app/data/dm.h"
#include "app/data/worktables.h"
#include "app/till/barcode.h"
#include "app/till/sale.h"
#include "app/data/pin.h"
#include "platform/firebird/retry.h"
#include "platform/firebird/row.h"
#include "platform/firebird/transaction.h"

#include <QDateTime>
#include <QHash>

namespace kova {

namespace {

const QString cashier = QStringLiteral("Cashier");
const QString manager = QStringLiteral("Manager");

QString saleTable(Tdm& dm)
{
    return workTableName(WorkTable::Tempr, dm.terminal());
}

// The line as it stands in the sale grid, read before the grid is reopened.
struct SaleLine {
    explicit SaleLine(const fb::Query& grid)
    {
        for (const char* field : {"NAME", "PRICE", "QTY", "USERS", "COST", "PROFIT", "VATRATE", "VATAMOUNT", "BARCODE",
                                  "TENDER", "CHANGE", "TOTAL", "RND", "DATE_", "TIME_"})
            values.insert(QLatin1String(field), grid.value(QLatin1String(field)));
    }
    QVariant operator[](const char* field) const { return values.value(QLatin1String(field)); }
    QHash<QString, QVariant> values;
};

// The line by the four columns that tell it from the others.
const QString lineMatch = QStringLiteral(" WHERE RND=:RND AND DATE_=:DATE_ AND TIME_=:TIME_ AND BARCODE=:BARCODE");

void bindLine(fb::Query& q, const SaleLine& line)
{
    for (const char* field : {"RND", "DATE_", "TIME_", "BARCODE"})
        q.setParam(QLatin1String(field), line[field]);
}

// Whether the line is still in the sale.
bool lineInSale(Tdm& dm, const SaleLine& line)
{
    fb::Query q(dm.worktx);
    q.setSql("select count(*) from " + saleTable(dm) + lineMatch);
    bindLine(q, line);
    q.open();
    return q.value(0).toLongLong() > 0;
}

// The void row in the journal, committed.
void journalVoid(Tdm& dm, const SaleLine& line, qint64 lastInvoiceNo)
{
    fb::Transaction tx(dm.db1);
    fb::Query zno(tx);
    zno.setSql(QStringLiteral("select gen_id(zno,0) from rdb$database"));
    zno.open();
    const QVariant znoValue = zno.value(0);
    zno.close();

    fb::Row row;
    for (const char* field :
         {"NAME", "PRICE", "QTY", "USERS", "COST", "PROFIT", "VATRATE", "VATAMOUNT", "BARCODE", "TENDER", "CHANGE"})
        row.emplace_back(QLatin1String(field), line[field]);
    const QVariant total = line["TOTAL"];
    const QDateTime now = QDateTime::currentDateTime();
    row.insert(row.end(), {{QStringLiteral("TOTAL"), total.toDouble() != 0 ? total : QVariant()},
                           {QStringLiteral("DATE_"), now.date()},
                           {QStringLiteral("TIME_"), now.time()},
                           {QStringLiteral("ZNO"), znoValue},
                           {QStringLiteral("VOID"), QStringLiteral("T")},
                           {QStringLiteral("ALLVOID"), QStringLiteral("F")},
                           {QStringLiteral("REFUND"), QStringLiteral("F")},
                           {QStringLiteral("INVOICENO"), lastInvoiceNo},
                           {QStringLiteral("TTYPE"), QStringLiteral("ERRORCORR")}});
    fb::insertRow(tx, QStringLiteral("VOIDJOURNAL"), row);
    tx.commit();
}

// ROWS 1: two lines that agree in all four columns are still corrected one at a time.
void removeLine(Tdm& dm, const SaleLine& line)
{
    fb::Query q(dm.worktx);
    q.setSql("delete from " + saleTable(dm) + lineMatch + " ROWS 1");
    bindLine(q, line);
    q.exec();
}

} // namespace

bool toggleRefundMode(Sale& sale)
{
    if (sale.refundMode()) {
        sale.setRefundMode(false);
        sale.setMultiplier(1);
        return true;
    }
    if (!sale.entry().isEmpty())
        return false;
    sale.setRefundMode(true);
    sale.setMultiplier(-sale.multiplier());
    return true;
}

Correction correctError(Sale& sale, qint64 lastInvoiceNo)
{
    Tdm& dm = sale.dm();
    if (dm.tempr.eof())
        return Correction::NoLine;
    if (dm.tempr.value(QStringLiteral("PLACED")).toString() == u"T")
        return Correction::SentToKitchen;
    const SaleLine line(dm.tempr);
    if (!lineInSale(dm, line)) {
        sale.refresh();
        return Correction::LineGone;
    }
    // Journalled first: if the journal refuses, the line stays. The sale's lines belong to this
    // connection alone, so once journalled nothing but a lost connection can keep the line from
    // going, and a lost connection takes the whole sale with it.
    fb::retryOnConflict([&] { journalVoid(dm, line, lastInvoiceNo); });
    removeLine(dm, line);
    sale.refresh();
    return Correction::Done;
}

ManagerMode::ManagerMode(Sale& sale) : sale_(sale) {}

ManagerMode::~ManagerMode() = default;

void ManagerMode::key()
{
    step(codeFromEntry(sale_.entry()));
}

void ManagerMode::button(KeypadAmount& functionAmount)
{
    const QString pin = QString::number(functionAmount.toCents());
    functionAmount.clear();
    sale_.setEntry(pin);
    step(pin);
}

void ManagerMode::step(const std::optional<QString>& pin)
{
    if (userStatus_ != cashier) {
        userStatus_ = cashier;
        sale_.showStatus(cashier, StatusColour::Plain);
    } else if (!masked_) {
        masked_ = true;
        sale_.showStatus(QStringLiteral("Enter the Manager code!"), StatusColour::Yellow);
    } else {
        userStatus_ = pin && isManagerPin(*pin) ? manager : cashier;
        sale_.showStatus(userStatus_, StatusColour::Plain);
        masked_ = false;
    }
    sale_.clearEntry();
}

bool ManagerMode::isManagerPin(const QString& pin)
{
    Tdm& dm = sale_.dm();
    if (!hasher_)
        hasher_ = std::make_unique<PinHasher>(dm.db1);
    fb::Query& q = dm.MANQR;
    q.setSql(QStringLiteral("SELECT * FROM USERS WHERE PIN=:PIN  AND MANAGER=:T"));
    q.setParam(QStringLiteral("PIN"), hasher_->hash(pin));
    q.setParam(QStringLiteral("T"), QStringLiteral("T"));
    q.open();
    if (!q.eof())
        q.fetchMore(1); // a second row makes the code no manager's own
    const bool one = q.rowCount() == 1;
    q.close();
    q.commit();
    return one;
}

std::optional<QString> logOutRefusal(Sale& sale)
{
    fb::Query q(sale.dm().worktx);
    q.setSql("select count(*) from " + saleTable(sale.dm()));
    q.open();
    const bool lines = q.value(0).toLongLong() > 0;
    q.close();
    if (lines) {
        sale.setLook(SaleLook::Normal);
        return QStringLiteral("A log out is not possible with items on the journal");
    }
    // The till closes: the screens after it are shown in the normal look.
    if (sale.refundMode())
        toggleRefundMode(sale);
    sale.setLook(SaleLook::Normal);
    return std::nullopt;
}

} // namespace kova
