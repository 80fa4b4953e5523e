#pragma once
// Departments group the items for sale. A department is known by its NAME, which items carry in
// their DEPARTMENT column; the back office writes only NAME and PIC (the bytes of a bitmap).

#include <QImage>
#include <QString>
#include <QStringList>

namespace kova {

class Tdm;

// The picture work file, kept in the kova folder: a department's picture is saved there as a
// bitmap and the file's bytes are what PIC stores.
QString departmentPictureFile();

// The names of all departments in order, for the lists items choose their department from.
// Throws fb::Error.
QStringList departmentNames(Tdm& dm);

// Reopens deptqr with all departments ordered by NAME. Throws fb::Error.
void openDepartments(Tdm& dm);

// Replaces every department of this name by one with the picture (a null picture stores no
// picture), in one transaction retried on an update conflict: the old rows go only if the new
// one is written. Throws std::runtime_error naming the work file when it cannot be written or
// read back, before the database is touched, and fb::Error when the write fails; either way
// nothing is changed.
void saveDepartment(Tdm& dm, const QString& name, const QImage& picture);

// Deletes every department of this name and commits, retried on an update conflict. Items keep
// their DEPARTMENT value. Throws fb::Error.
void deleteDepartment(Tdm& dm, const QString& name);

} // namespace kova
