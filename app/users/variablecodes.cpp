#include "app/users/variablecodes.h"
#include "app/data/dm.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/screenscale.h"
#include "platform/widgets/touchbutton.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QValidator>
#include <QVBoxLayout>

namespace kova {

namespace {

QString prefixName(int index)
{
    return QString::number(firstVariablePrefix + index);
}

// Turns letters to upper case as they are typed or pasted.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

bool readVariableCodes(Tdm& dm, VariableCodes& codes)
{
    fb::Query& q = dm.VCODESQR;
    try {
        q.setSql(QStringLiteral("SELECT * FROM VCODES"));
        q.open();
        for (int i = 0; i < variablePrefixCount; ++i)
            codes[size_t(i)] = q.eof() ? QString() : q.value(prefixName(i)).toString();
        // The fields hold the values now; no reason to keep a transaction open while they are edited.
        q.close();
        q.commit();
        return true;
    } catch (const fb::Error& e) {
        q.rollback();
        Dialogs::current().error(e.message());
        return false;
    }
}

bool saveVariableCodes(Tdm& dm, const VariableCodes& codes)
{
    fb::Query& q = dm.VCODESQR;
    try {
        // No condition: the table holds the one row.
        q.setSql(QStringLiteral("UPDATE VCODES SET \"20\"=:20,\"21\"=:21,\"22\"=:22,\"23\"=:23,\"24\"=:24,"
                                "\"25\"=:25,\"26\"=:26,\"27\"=:27,\"28\"=:28,\"29\"=:29"));
        for (int i = 0; i < variablePrefixCount; ++i)
            q.setParam(prefixName(i), codes[size_t(i)]);
        q.exec();
        q.commit();
        return true;
    } catch (const fb::Error& e) {
        q.rollback();
        Dialogs::current().error(e.message());
        return false;
    }
}

TVariablecodes::TVariablecodes(Tdm& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("Variablecodes"));
    setWindowTitle(QStringLiteral("Variablecodes"));

    auto* outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setContentsMargins(0, 0, 0, 20);
    outer->setSpacing(16);

    auto* top = new GradientHeader(QString(), this);
    auto* topText = new QLabel(QStringLiteral("Set the structure of the code in the blocks here to be the same as the "
                                              "structure used in your stores variable codes."),
                               top);
    topText->setWordWrap(true);
    topText->setFont(ThemeManager::buttonFont());
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(20, 12, 20, 12);
    topLayout->addWidget(topText);
    outer->addWidget(top);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(24, 0, 24, 0);
    body->setSpacing(32);

    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(16);
    rows->setVerticalSpacing(8);
    QFont patternFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    patternFont.setPixelSize(18);
    QFont labelFont = font();
    labelFont.setPixelSize(16);
    for (int i = 0; i < variablePrefixCount; ++i) {
        auto* label = new QLabel(QStringLiteral("Type %1xxxxxxxxx").arg(prefixName(i)), this);
        label->setFont(labelFont);
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("EDIT%1").arg(prefixName(i)));
        field->setMaxLength(variablePatternLength);
        field->setValidator(new UpperCaseValidator(field));
        field->setFont(patternFont);
        field->setMinimumWidth(QFontMetrics(patternFont).horizontalAdvance(QString(variablePatternLength + 2, 'W')));
        label->setBuddy(field);
        rows->addWidget(label, i, 0);
        rows->addWidget(field, i, 1);
        fields_[size_t(i)] = field;
    }
    body->addLayout(rows);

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
    body->addWidget(guidance, 1);
    outer->addLayout(body);

    auto* save = new TouchButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("save"));
    save->setMinimumSize(160, 52);
    connect(save, &QAbstractButton::clicked, this, &TVariablecodes::SaveClick);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->addStretch();
    buttons->addWidget(save);
    outer->addLayout(buttons);

    applyTheme(this, &dm_.sm1);
    scaleForScreen(this, QGuiApplication::primaryScreen()->size());
}

void TVariablecodes::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TVariablecodes::FormActivate()
{
    VariableCodes codes;
    if (!readVariableCodes(dm_, codes))
        return;
    for (int i = 0; i < variablePrefixCount; ++i)
        fields_[size_t(i)]->setText(codes[size_t(i)]);
}

void TVariablecodes::SaveClick()
{
    VariableCodes codes;
    for (int i = 0; i < variablePrefixCount; ++i)
        codes[size_t(i)] = fields_[size_t(i)]->text();
    saveVariableCodes(dm_, codes);
}

void openVariableCodesScreen(Tdm& dm)
{
    TVariablecodes screen(dm);
    Dialogs::current().showModal(screen);
}

} // namespace kova
