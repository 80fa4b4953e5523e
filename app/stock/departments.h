#pragma once
// Departments group the items for sale. A department is known by its NAME, which items carry in
// their DEPARTMENT column; the back office writes only NAME and PIC (the bytes of a bitmap).

#include <QImage>
#include <QString>

namespace kova {

class Tdm;

// The picture work file, kept in the kova folder: a department's picture is saved there as a
// bitmap and the file's bytes are what PIC stores.
QString departmentPictureFile();

// Reopens deptqr with all departments ordered by NAME. A database error is shown and gives
// false.
bool openDepartments(Tdm& dm);

// Replaces every department of this name by one with the picture (a null picture stores no
// picture), in one transaction: the old rows go only if the new one is written. A file or
// database error is shown and gives false with nothing changed.
bool saveDepartment(Tdm& dm, const QString& name, const QImage& picture);

// Deletes every department of this name and commits. Items keep their DEPARTMENT value. A
// database error is shown and gives false.
bool deleteDepartment(Tdm& dm, const QString& name);

} // namespace kova
