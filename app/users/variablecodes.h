#pragma once
// Variable-weight bar codes: the layout of the in-store codes of each prefix 20 to 29, one
// pattern of up to 13 upper-case characters per prefix in the single VCODES row ("20CCCCDPPPPPL":
// prefix, C product code, D price check digit, P price in hundredths, L check digit).

#include <QDialog>
#include <QString>
#include <array>

class QLineEdit;

namespace kova {

class Tdm;

constexpr int firstVariablePrefix = 20;
constexpr int variablePrefixCount = 10;
constexpr int variablePatternLength = 13;

// Patterns of the prefixes 20 to 29, in that order.
using VariableCodes = std::array<QString, variablePrefixCount>;

// The patterns of the first VCODES row, read through VCODESQR; all empty when there is no row.
// A database error is shown and gives false.
bool readVariableCodes(Tdm& dm, VariableCodes& codes);

// Writes the patterns to every VCODES row through VCODESQR and commits. A database error is
// shown, rolled back and gives false. An empty table stays empty.
bool saveVariableCodes(Tdm& dm, const VariableCodes& codes);

class TVariablecodes : public QDialog {
    Q_OBJECT
public:
    explicit TVariablecodes(Tdm& dm, QWidget* parent = nullptr);

    // Activation: the stored patterns into the fields.
    void FormActivate();
    // Save: the fields as they are; they keep their text when saving fails.
    void SaveClick();

    // The field of prefix 20 + index.
    QLineEdit* field(int index) const { return fields_.at(size_t(index)); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Tdm& dm_;
    std::array<QLineEdit*, variablePrefixCount> fields_{};
};

// Creates the screen, shows it modally and destroys it.
void openVariableCodesScreen(Tdm& dm);

} // namespace kova
