#pragma once
// A title strip whose text runs from right to left, over and over, so a long guidance message
// can be read in full on one line. It stands in for the window's own title bar, which a till
// running full screen does not have; the animation runs only while the strip is shown.

#include <QTimer>
#include <QWidget>

namespace kova {

class HintTitle : public QWidget {
    Q_OBJECT
public:
    explicit HintTitle(QWidget* parent = nullptr);

    // A new text starts again from the right edge; the same text keeps running undisturbed.
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Pixels the text has moved left from the right edge since it started.
    int offset() const { return offset_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void step();

    QString text_;
    int offset_ = 0;
    QTimer timer_;
};

} // namespace kova
