#pragma once
// The variable-weight bar codes screen: one field per prefix 20 to 29 beside the guidance on
// the codes the shop's scales print, and Save.

#include "app/users/variablecodes.h"
#include "platform/widgets/screenframe.h"

#include <array>

class QLineEdit;

namespace kova {

class Tdm;

class TVariablecodes : public ScreenFrame {
    Q_OBJECT
public:
    explicit TVariablecodes(Tdm& dm, QWidget* parent = nullptr);

    // Activation: the stored patterns into the fields.
    void FormActivate() override;
    // Save: the fields as they are; they keep their text when saving fails.
    void SaveClick();

    // The field of prefix 20 + index.
    QLineEdit* field(int index) const { return fields_.at(size_t(index)); }

private:
    Tdm& dm_;
    std::array<QLineEdit*, variablePrefixCount> fields_{};
};

// Creates the screen, shows it modally and destroys it.
void openVariableCodesScreen(Tdm& dm);

} // namespace kova
