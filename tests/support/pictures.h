#pragma once
// Product pictures for the widget tests, as the bytes of a Windows bitmap like a PIC column.

#include <QByteArray>
#include <QSize>

// A round badge in one of a set of colours with a letter on it.
QByteArray productPicture(int index, QSize size = {64, 64});
