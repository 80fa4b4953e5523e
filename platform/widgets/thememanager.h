#pragma once
// The shared look of every screen's header panels and buttons: one of the named styles or the
// custom colours. Colours are Windows BGR integers (255 red, 32768 green, 128 maroon).

#include <QColor>
#include <QObject>
#include <QString>

namespace kova {

struct CustomColours {
    int headerFrom = 255;  // red
    int headerTo = 128;    // maroon
    int headerFrame = 255; // red
    int buttonFrom = 16777215; // white
    int buttonTo = 12435133;
    int buttonHot = 13009540;
    int buttonSelected = 14602190;
};

// A Windows BGR integer as a colour.
QColor fromBgr(int bgr);

class ThemeManager : public QObject {
    Q_OBJECT
public:
    enum class Style { Standard, Blue, Olive, Silver, Custom };

    Style style() const { return style_; }
    void setStyle(Style s);
    // "Blue", "Olive", "Silver", "Standard" select those styles; any other name the custom colours.
    void selectTheme(const QString& name);

    const CustomColours& custom() const { return custom_; }

signals:
    void changed();

private:
    Style style_ = Style::Custom;
    CustomColours custom_;
};

} // namespace kova
