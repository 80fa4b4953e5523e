#pragma once
// What a helper process left behind (its output and its own log), joined for an error message.

#include <QString>
#include <QStringList>

QString readTexts(const QStringList& files);
