/*
 * Reads and writes department rows through dm's connection. One read returns plain names from a
 * query of its own, while the other loads whole rows into the shared deptqr. The writes leave
 * deptqr alone, so a caller that shows it must reopen it afterwards to see the change.
 */
#include "app/stock/departments.h"
#include "app/data/dm.h"
#include "app/stock/picturefile.h"
#include "app/stock/writetx.h"
#include "platform/settings/paths.h"

#include <QDir>

namespace kova {

QString departmentPictureFile()
{
    return QDir(kovaDir()).filePath(QStringLiteral("deptpic.bmp"));
}

QStringList departmentNames(Tdm& dm)
{
    fb::Query q(dm.db1, fb::Access::ReadOnly);
    q.setSql(QStringLiteral("SELECT NAME FROM DEPARTMENTS ORDER BY NAME"));
    q.open();
    QStringList names;
    for (; !q.eof(); q.next())
        names.append(q.value(0).toString());
    return names;
}

void openDepartments(Tdm& dm)
{
    dm.deptqr.setSql(QStringLiteral("SELECT * FROM DEPARTMENTS order by name"));
    dm.deptqr.open();
}

void saveDepartment(Tdm& dm, const QString& name, const QImage& picture)
{
    // No picture: PIC stays null.
    const QVariant pic = picture.isNull() ? QVariant() : QVariant(bitmapBytes(picture, departmentPictureFile()));
    // Deleting first lets one path serve both a new name and an existing one. The body can run
    // again after a conflict, so it holds database work only; the picture's bytes are made once,
    // outside it.
    writeInTransaction(dm.db1, [&](fb::Transaction&, fb::Query& q) {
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
    writeInTransaction(dm.db1, [&](fb::Transaction&, fb::Query& q) {
        q.setSql(QStringLiteral("DELETE FROM DEPARTMENTS WHERE NAME=:NAME"));
        q.setParam(QStringLiteral("NAME"), name);
        q.exec();
    });
}

} // namespace kova
