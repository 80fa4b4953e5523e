#include "app/reports/dayend.h"
#include "app/data/refusal.h"
#include "platform/firebird/query.h"
#include "platform/firebird/retry.h"
#include "platform/report/report.h"
#include "platform/settings/paths.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>

namespace kova {

namespace {

// Tills hold the journal for the moment of a posting; each try of the day end waits up to the
// connection's lock timeout for them.
constexpr int dayEndAttempts = 3;

// The report's data sets: the Z totals and the five tender totals, open in one transaction.
class Figures {
public:
    explicit Figures(fb::Transaction& tx) : dayend_(tx)
    {
        for (int i = 0; i < int(tenderTypes.size()); ++i)
            tenders_.push_back(std::make_unique<fb::Query>(tx));
    }

    void open(Report& report, qint64 zno, const QString& cashier)
    {
        for (size_t i = 0; i < tenders_.size(); ++i) {
            openTenderTotal(*tenders_[i], zno, tenderTypes.at(qsizetype(i)), cashier);
            // The first data set's name is in lower case, the others in upper case.
            report.setDataSet(i == 0 ? QStringLiteral("tendtype1") : QStringLiteral("TENDTYPE%1").arg(i + 1), tenders_[i].get());
        }
        openZTotals(dayend_, zno, cashier);
        report.setDataSet(QStringLiteral("dayend"), &dayend_);
        report.setVariable(QStringLiteral("ZNUMBER"), zno);
    }

    void readInto(Reading& reading) const
    {
        reading.totals = zTotalsOf(dayend_);
        reading.tenderCents.clear();
        for (const auto& q : tenders_)
            reading.tenderCents.push_back(tenderTotalOf(*q));
    }

private:
    fb::Query dayend_;
    std::vector<std::unique_ptr<fb::Query>> tenders_;
};

// The folder, made when missing; only its last level is made.
void ensureFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return;
    if (!QDir(info.absolutePath()).mkdir(info.fileName()))
        throw Refusal(QStringLiteral("Cannot create %1").arg(QDir::toNativeSeparators(folder)));
}

qint64 readCurrentZ(fb::Transaction& tx)
{
    fb::Query q(tx);
    q.setSql(QStringLiteral("select gen_id(zno,0) from rdb$database"));
    q.open();
    return q.value(0).toLongLong();
}

void printFirstPage(const Report& report, const QString& printer, Reading& reading)
{
    try {
        report.print(printer, 1, 1, 1);
    } catch (const std::exception& e) {
        reading.printProblem = QString::fromUtf8(e.what());
    }
}

QString dataSetOf(RangeReport report)
{
    switch (report) {
    case RangeReport::ItemSales:
        return QStringLiteral("itemsales");
    case RangeReport::CategorySales:
    case RangeReport::DepartmentSales:
        return QStringLiteral("DEPREPQR");
    case RangeReport::Turnover:
        return QStringLiteral("toverrep");
    }
    return {};
}

} // namespace

QString zReportsFolder()
{
    return QDir(kovaDir()).filePath(QStringLiteral("ZREPS"));
}

QString userReportsFolder()
{
    return QDir(kovaDir()).filePath(QStringLiteral("USERREPS"));
}

QString cashUpFileName(const QString& cashier, qint64 zno)
{
    QString name;
    for (const QChar c : cashier)
        name += c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_' || c == u'.' ? c : QChar(u'_');
    // "U" leads, so no name can begin with a dot; a name of dots alone cannot reach the folder.
    return QStringLiteral("U%1%2.kpr").arg(name).arg(zno);
}

Reading runDayEnd(fb::Database& db, Report& report, const QString& printer)
{
    report.loadFromFile(templatePath(QStringLiteral("DAYEND.frf")));
    const QString folder = zReportsFolder();
    ensureFolder(folder);

    Reading reading;
    fb::retryOnConflict(
        [&] {
            // Reserved for protected write, the journal has no posting under way while this
            // transaction lasts: every sale is either in the figures read here or posted after
            // the advance, under the next Z. A second day end waits, then reads the next Z.
            fb::Transaction tx(db);
            tx.reserve(QStringLiteral("JOURNAL"), fb::Reservation::ProtectedWrite);
            reading.zno = readCurrentZ(tx);
            Figures figures(tx);
            figures.open(report, reading.zno, {});
            report.prepare();
            figures.readInto(reading);
            reading.savedPath = QDir(folder).filePath(QStringLiteral("Z%1.kpr").arg(reading.zno));
            report.savePrepared(reading.savedPath);
            // Last, as the generator does not roll back: once it has moved, nothing here fails.
            fb::Query advance(tx);
            advance.setSql(QStringLiteral("select gen_id(ZNO, 1) from rdb$database"));
            advance.open();
            advance.close();
            tx.commit();
        },
        dayEndAttempts);
    printFirstPage(report, printer, reading);
    return reading;
}

Reading runCashUp(fb::Database& db, Report& report, const QString& cashier, const QString& printer)
{
    report.loadFromFile(templatePath(QStringLiteral("CASHIER.frf")));
    const QString folder = userReportsFolder();
    ensureFolder(folder);

    Reading reading;
    fb::Transaction tx(db, fb::Access::ReadOnly);
    reading.zno = readCurrentZ(tx);
    Figures figures(tx);
    figures.open(report, reading.zno, cashier);
    report.setVariable(QStringLiteral("MyVariable"), cashier);
    report.prepare();
    figures.readInto(reading);
    reading.savedPath = QDir(folder).filePath(cashUpFileName(cashier, reading.zno));
    report.savePrepared(reading.savedPath);
    printFirstPage(report, printer, reading);
    return reading;
}

QString rangeTemplate(RangeReport report)
{
    switch (report) {
    case RangeReport::ItemSales:
        return QStringLiteral("itemsales.frf");
    case RangeReport::CategorySales:
        return QStringLiteral("DEPREP.frf");
    case RangeReport::DepartmentSales:
        return QStringLiteral("DEPSALES.frf");
    case RangeReport::Turnover:
        return QStringLiteral("TOVERREP.frf");
    }
    return {};
}

void prepareRangeReport(fb::Database& db, Report& report, RangeReport which, const ZRange& range)
{
    report.loadFromFile(templatePath(rangeTemplate(which)));
    fb::Query q(db, fb::Access::ReadOnly);
    openRangeReport(q, which, range);
    report.setDataSet(dataSetOf(which), &q);
    report.setVariable(QStringLiteral("ZFROM"), QString::number(range.low));
    report.setVariable(QStringLiteral("ZTO"), QString::number(range.high));
    report.prepare();
}

void prepareReorder(fb::Database& db, Report& report)
{
    report.loadFromFile(templatePath(QStringLiteral("REORDER.frf")));
    fb::Query q(db, fb::Access::ReadOnly);
    openReorder(q);
    report.setDataSet(QStringLiteral("REORDERQR1"), &q);
    report.prepare();
}

QStringList savedReadings(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw Refusal(QStringLiteral("The folder %1 does not exist").arg(QDir::toNativeSeparators(folder)));
    QStringList names = dir.entryList({QStringLiteral("*.kpr")}, QDir::Files);
    // Z2 before Z10.
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    return names;
}

void loadSavedReading(Report& report, const QString& folder, const QString& fileName)
{
    if (fileName.isEmpty())
        throw Refusal(QStringLiteral("No saved report is selected"));
    report.loadPrepared(QDir(folder).filePath(QFileInfo(fileName).fileName()));
}

} // namespace kova
