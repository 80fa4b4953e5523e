/*
 * Lets the user edit the bar-code patterns of the prefixes 20 to 29 and writes them back on Save.
 * The constructor builds the fields in prefix order, and that order is the only link between
 * screen and table: index i means the same prefix in fields_, in VariableCodes and in the column
 * names. Activation fills the fields from the database and Save gathers them again; both run their
 * database call inside runGuarded and pass the patterns through a local array.
 */
#include "app/users/variablecodesscreen.h"
#include "app/data/dm.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/touchbutton.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>
#include <QVBoxLayout>

namespace kova {

namespace {

// Turns letters to upper case as they are typed or pasted.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Refuses nothing: the text changed through the reference is what the line edit goes on to
    // show, so "20ccccdpppppl" becomes "20CCCCDPPPPPL".
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

TVariablecodes::TVariablecodes(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("Variablecodes"),
                   .title = QStringLiteral("Variablecodes"),
                   .caption = QString(), // the header holds the explanation instead
                   .bodyDirection = QBoxLayout::TopToBottom,
                   .bodyMargins = {24, 16, 24, 20},
                   .bodySpacing = 16,
                   .fillsDisplay = false},
                  parent),
      dm_(dm)
{
    // Ties the window to the size its contents ask for, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    auto* topText = new QLabel(QStringLiteral("Set the structure of the code in the blocks here to be the same as the "
                                              "structure used in your stores variable codes."),
                               header());
    topText->setWordWrap(true);
    topText->setFont(ThemeManager::buttonFont());
    auto* topLayout = new QVBoxLayout(header());
    topLayout->setContentsMargins(20, 12, 20, 12);
    topLayout->addWidget(topText);

    auto* codes = new QHBoxLayout;
    codes->setSpacing(32);

    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(16);
    rows->setVerticalSpacing(8);
    QFont patternFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    patternFont.setPixelSize(18);
    QFont labelFont = font();
    labelFont.setPixelSize(16);
    // Label and field of a prefix share grid row i: i = 3 gives "Type 23xxxxxxxxx" and the object
    // name EDIT23. The widgets belong to their Qt parent; fields_ only points at them.
    for (int i = 0; i < variablePrefixCount; ++i) {
        auto* label = new QLabel(QStringLiteral("Type %1xxxxxxxxx").arg(variablePrefix(i)), this);
        label->setFont(labelFont);
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("EDIT%1").arg(variablePrefix(i)));
        field->setMaxLength(variablePatternLength);
        field->setValidator(new UpperCaseValidator(field));
        field->setFont(patternFont);
        // Room for 13 + 2 = 15 wide characters, so a full pattern shows without scrolling. The
        // pixel size must be set before this, as the metrics are taken from the font as it is now.
        field->setMinimumWidth(QFontMetrics(patternFont).horizontalAdvance(QString(variablePatternLength + 2, 'W')));
        label->setBuddy(field);
        rows->addWidget(label, i, 0);
        rows->addWidget(field, i, 1);
        fields_[size_t(i)] = field;
    }
    codes->addLayout(rows);

    // All three examples fill the 13 characters but split them differently: 20 and 28 have four C
    // and five P, 29 has five C and four P, so its highest price is 99.99 instead of 999.99.
    auto* guidance = new QLabel(QStringLiteral("<p><b>DUZUR recomends 20,28 and 29 type codes</b></p>"
                                               "<p>20CCCCDPPPPPL , 28CCCCDPPPPPL , 29CCCCCDPPPPL</p>"
                                               "<p>C = PLU CODE<br>D = PRICE CHECK DIGIT<br>P = PRICE<br>"
                                               "L = OVERALL CHECK DIGIT</p>"),
                                this);
    guidance->setObjectName(QStringLiteral("guidance"));
    guidance->setTextFormat(Qt::RichText);
    guidance->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    guidance->setFrameShape(QFrame::StyledPanel);
    guidance->setMargin(16);
    guidance->setFont(labelFont);
    codes->addWidget(guidance, 1);
    body()->addLayout(codes);

    auto* save = makeTouchButton(QStringLiteral("Save"), QStringLiteral("save"), 52, this, [this] { SaveClick(); });
    save->setMinimumWidth(160);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    body()->addLayout(buttons);

    finishFrame(&dm_.sm1);
}

void TVariablecodes::FormActivate()
{
    VariableCodes codes;
    // Read into the local array first, so the fields keep their text when the read fails.
    if (!runGuarded([&] { codes = readVariableCodes(dm_); }))
        return;
    // A stored pattern longer than 13 characters is cut to the field's maximum length here, and
    // the next Save stores the short form.
    for (int i = 0; i < variablePrefixCount; ++i)
        fields_[size_t(i)]->setText(codes[size_t(i)]);
}

// Sends every pattern, changed or not; an emptied field goes out as an empty pattern.
void TVariablecodes::SaveClick()
{
    VariableCodes codes;
    for (int i = 0; i < variablePrefixCount; ++i)
        codes[size_t(i)] = fields_[size_t(i)]->text();
    runGuarded([&] { saveVariableCodes(dm_, codes); });
}

void openVariableCodesScreen(Tdm& dm)
{
    // A local object without a parent, so it must stay in scope until the modal call returns.
    TVariablecodes screen(dm);
    Dialogs::current().showModal(screen);
}

} // namespace kova
