#include "app/stock/departments.h"
#include "app/data/dm.h"
#include "platform/firebird/retry.h"
#include "platform/firebird/transaction.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>

namespace kova {

namespace {

// Runs work in a transaction of its own and commits, again on an update conflict. Any other
// error, or the last conflict, is shown and gives false. The transaction lives inside the
// retried work, so it is rolled back before the message shows and holds no locks while the box
// is up.
bool writeInTransaction(Tdm& dm, const std::function<void(fb::Query&)>& work)
{
    try {
        fb::retryOnConflict([&] {
            fb::Transaction tx(dm.db1);
            fb::Query q(tx);
            work(q);
            tx.commit();
        });
        return true;
    } catch (const fb::Error& e) {
        Dialogs::current().error(e.message());
        return false;
    }
}

// The picture as bitmap bytes, passed through the work file; nothing when the file cannot be
// written or read back (the file error is shown).
std::optional<QByteArray> bitmapBytes(const QImage& picture)
{
    const QString path = departmentPictureFile();
    QDir().mkpath(QFileInfo(path).path()); // when this fails, opening the file says why
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !picture.save(&out, "BMP") || !out.flush()) {
        Dialogs::current().error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, out.errorString()));
        return std::nullopt;
    }
    out.close();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        Dialogs::current().error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, in.errorString()));
        return std::nullopt;
    }
    return in.readAll();
}

} // namespace

QString departmentPictureFile()
{
    return QDir(kovaDir()).filePath(QStringLiteral("deptpic.bmp"));
}

bool openDepartments(Tdm& dm)
{
    fb::Query& q = dm.deptqr;
    try {
        q.setSql(QStringLiteral("SELECT * FROM DEPARTMENTS order by name"));
        q.open();
        return true;
    } catch (const fb::Error& e) {
        Dialogs::current().error(e.message());
        return false;
    }
}

bool saveDepartment(Tdm& dm, const QString& name, const QImage& picture)
{
    QVariant pic; // no picture: PIC stays null
    if (!picture.isNull()) {
        const std::optional<QByteArray> bytes = bitmapBytes(picture);
        if (!bytes)
            return false;
        pic = *bytes;
    }
    return writeInTransaction(dm, [&](fb::Query& q) {
        q.setSql(QStringLiteral("DELETE FROM DEPARTMENTS WHERE NAME=:NAME"));
        q.setParam(QStringLiteral("NAME"), name);
        q.exec();
        q.setSql(QStringLiteral("INSERT INTO DEPARTMENTS (NAME, PIC) VALUES (:NAME, :PIC)"));
        q.setParam(QStringLiteral("NAME"), name);
        q.setParam(QStringLiteral("PIC"), pic);
        q.exec();
    });
}

bool deleteDepartment(Tdm& dm, const QString& name)
{
    return writeInTransaction(dm, [&](fb::Query& q) {
        q.setSql(QStringLiteral("DELETE FROM DEPARTMENTS WHERE NAME=:NAME"));
        q.setParam(QStringLiteral("NAME"), name);
        q.exec();
    });
}

} // namespace kova
