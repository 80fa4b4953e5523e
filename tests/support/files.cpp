/*
 * Writes a file and sets its permissions, stopping at the first failed step.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>

void writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions)
{
    QFile file(path);
    // ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size()) << path.toStdString();
    file.close();
    ASSERT_TRUE(file.setPermissions(permissions)) << path.toStdString();
}
