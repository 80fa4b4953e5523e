#include "app/stock/departments.h"
#include "app/data/dm.h"
#include "platform/firebird/retry.h"
#include "platform/firebird/transaction.h"
#include "platform/settings/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <stdexcept>

namespace kova {

namespace {

// Runs work in a transaction of its own and commits, again on an update conflict. Any other
// error, or the last conflict, is thrown. The transaction lives inside the retried work, so it
// is rolled back before the error leaves and holds no locks while the error is shown.
void writeInTransaction(Tdm& dm, const std::function<void(fb::Query&)>& work)
{
    fb::retryOnConflict([&] {
        fb::Transaction tx(dm.db1);
        fb::Query q(tx);
        work(q);
        tx.commit();
    });
}

// The picture as bitmap bytes, passed through the work file. Throws std::runtime_error naming
// the file when it cannot be written or read back.
QByteArray bitmapBytes(const QImage& picture)
{
    const QString path = departmentPictureFile();
    QDir().mkpath(QFileInfo(path).path()); // when this fails, opening the file says why
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !picture.save(&out, "BMP") || !out.flush())
        throw std::runtime_error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, out.errorString()).toStdString());
    out.close();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, in.errorString()).toStdString());
    return in.readAll();
}

} // namespace

QString departmentPictureFile()
{
    return QDir(kovaDir()).filePath(QStringLiteral("deptpic.bmp"));
}

void openDepartments(Tdm& dm)
{
    dm.deptqr.setSql(QStringLiteral("SELECT * FROM DEPARTMENTS order by name"));
    dm.deptqr.open();
}

void saveDepartment(Tdm& dm, const QString& name, const QImage& picture)
{
    // No picture: PIC stays null.
    const QVariant pic = picture.isNull() ? QVariant() : QVariant(bitmapBytes(picture));
    writeInTransaction(dm, [&](fb::Query& q) {
        q.setSql(QStringLiteral("DELETE FROM DEPARTMENTS WHERE NAME=:NAME"));
        q.setParam(QStringLiteral("NAME"), name);
        q.exec();
        q.setSql(QStringLiteral("INSERT INTO DEPARTMENTS (NAME, PIC) VALUES (:NAME, :PIC)"));
        q.setParam(QStringLiteral("NAME"), name);
        q.setParam(QStringLiteral("PIC"), pic);
        q.exec();
    });
}

void deleteDepartment(Tdm& dm, const QString& name)
{
    writeInTransaction(dm, [&](fb::Query& q) {
        q.setSql(QStringLiteral("DELETE FROM DEPARTMENTS WHERE NAME=:NAME"));
        q.setParam(QStringLiteral("NAME"), name);
        q.exec();
    });
}

} // namespace kova
