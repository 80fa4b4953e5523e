#pragma once
// A request the program turns down, with the words the user is shown. Stores and engines throw
// it like any other error; the screen that asked shows the message.

#include <QString>
#include <stdexcept>

namespace kova {

class Refusal : public std::runtime_error {
public:
    explicit Refusal(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

} // namespace kova
