#pragma once
// The shared look of every screen's header panels and buttons: one of the named styles or the
// custom colours, plus the till's error and refund looks. Colours are Windows BGR integers
// (255 red, 32768 green, 128 maroon) because that is how settings and screens name them.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace kova {

// A Windows BGR integer as a colour, and back.
QColor fromBgr(int bgr);
int toBgr(const QColor& colour);

// Everything a style paints with.
struct ThemeColours {
    int headerFrom = 255;      // red
    int headerTo = 128;        // maroon
    int headerFrame = 255;     // red
    int headerText = 16777215; // white
    int buttonFrom = 16777215; // white
    int buttonTo = 12435133;
    int buttonFrame = 8421504; // grey
    int buttonText = 0;        // black
    int buttonHot = 13009540;
    int buttonSelected = 14602190;

    bool operator==(const ThemeColours&) const = default;
};

// A till alarm look: header colours laid over the custom style, and the colour of the status
// line that says what is wrong.
struct TillLook {
    int headerFrom;
    int headerTo;
    int headerFrame;
    int status;

    bool operator==(const TillLook&) const = default;
};

class ThemeManager : public QObject {
    Q_OBJECT
public:
    enum class Style { Standard, Blue, Olive, Silver, Custom };
    enum class Look { Normal, Error, Refund };

    using QObject::QObject;

    // Custom while an error or refund look is shown.
    Style style() const { return look_ == Look::Normal ? style_ : Style::Custom; }
    // Selects a style and returns to the normal look.
    void setStyle(Style s);
    // "Blue", "Olive", "Silver", "Standard" select those styles; any other name the custom colours.
    void selectTheme(const QString& name);
    static QString styleName(Style s);

    // The colours being painted now: the style's palette, or the custom colours with the
    // header of the error or refund look.
    ThemeColours colours() const;
    static ThemeColours palette(Style s);

    const ThemeColours& custom() const { return custom_; }
    void setCustom(const ThemeColours& colours);

    // Error and refund looks switch to the custom style with the look's header; Normal returns
    // to the style selected before.
    Look look() const { return look_; }
    void setLook(Look look);
    const TillLook& errorLook() const { return errorLook_; }
    void setErrorLook(const TillLook& look);
    const TillLook& refundLook() const { return refundLook_; }
    void setRefundLook(const TillLook& look);

    // Arial bold 20 px and Tahoma bold 14 px, or the nearest sans-serif that is installed.
    static QFont headerFont();
    static QFont buttonFont();

signals:
    void changed();

private:
    void changeIfShowing(Look look);

    Style style_ = Style::Custom;
    Look look_ = Look::Normal;
    ThemeColours custom_;
    TillLook errorLook_{128, 255, 65535, 255};   // maroon to red, yellow frame, red text
    TillLook refundLook_{128, 65535, 255, 255};  // maroon to yellow, red frame, red text
};

// A widget painted in the shared theme. Until a theme is applied it paints in the default
// custom colours; it repaints whenever its theme changes.
class Themed {
public:
    virtual ~Themed() = default;
    const ThemeManager& theme() const;
    ThemeManager* boundTheme() const { return theme_; }

protected:
    explicit Themed(QWidget* self) : self_(self) {}
    // Called after binding and on every change of the theme.
    virtual void themeChanged();

private:
    friend void applyTheme(QWidget* root, ThemeManager* theme);
    void bind(ThemeManager* theme);

    QWidget* self_;
    QPointer<ThemeManager> theme_;
    QMetaObject::Connection connection_;
};

// Gives root and every themed widget under it the theme (nullptr: the default colours).
void applyTheme(QWidget* root, ThemeManager* theme);

} // namespace kova
