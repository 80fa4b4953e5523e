#pragma once
// A header panel: the theme's header gradient inside its frame, with a caption. It can hold
// other widgets (labels of totals, buttons); labels on it take the header's text colour.

#include "platform/widgets/thememanager.h"

#include <QWidget>

namespace kova {

class GradientHeader : public QWidget, public Themed {
    Q_OBJECT
public:
    explicit GradientHeader(const QString& caption = {}, QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    const QString& caption() const { return caption_; }
    // Left and vertically centred by default.
    void setCaptionAlignment(Qt::Alignment alignment);
    Qt::Alignment captionAlignment() const { return alignment_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void themeChanged() override;

private:
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace kova
