/*
 * Shows the item look-up as a dialog whose search box keeps the keyboard while the panels follow
 * the query. Each change of text reruns the search; the event filter takes the movement, choose
 * and close keys and leaves the rest to the box. The outcome is read from the look-up's queries,
 * not from the dialog's result code.
 */
#include "app/stock/itemlookscreen.h"
#include "app/users/tillkeys.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/screenframe.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kova {

ItemLookOptions backOfficeLook()
{
    return {QStringLiteral("Titemlook"), QStringLiteral("Find a Stock Item"), QStringLiteral("Enter"),
            QStringLiteral("Esc")};
}

Titemlook::Titemlook(fb::Database& db, ThemeManager& theme, ItemLookOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)), lookup_(db)
{
    setObjectName(options_.name);
    setWindowTitle(options_.name);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new GradientHeader(options_.heading, this));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Item Description or Bar code"));
    QFont searchFont = search_->font();
    searchFont.setPixelSize(20);
    search_->setFont(searchFont);
    search_->installEventFilter(this);
    layout->addWidget(search_);
    grid_ = new PanelGrid(5, 4, this);
    grid_->setObjectName(QStringLiteral("itemlookgrid"));
    grid_->setQuery(&lookup_.itemlookqr,
                    {QStringLiteral("NAME"), QStringLiteral("DEPARTMENT"), QStringLiteral("BARCODE"),
                     QStringLiteral("PRICE")},
                    QStringLiteral("PIC"));
    layout->addWidget(grid_, 1);
    // The guard keeps a database error from escaping through Qt's signal delivery.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { runGuarded([&] { lookup_.search(text); }); });
    connect(grid_, &PanelGrid::clicked, this, [this] { choose(); });
    coverParentWindow(*this, theme);
}

bool Titemlook::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != search_ || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const int steps[][2] = {{Qt::Key_Down, 1}, {Qt::Key_Up, -1}, {Qt::Key_PageDown, 10}, {Qt::Key_PageUp, -10}};
    for (const auto& [k, step] : steps)
        if (key->key() == k) {
            fb::Query& items = lookup_.itemlookqr;
            // Row 3 with Page Up gives -7, held at 0. With 25 items, row 20 with Page Down asks
            // for 30, which fails, and the last row, 24, is taken.
            if (!items.moveTo(qMax(0, items.currentRow() + step))) // past the end: the last item
                items.moveTo(qMax(0, items.rowCount() - 1));
            return true;
        }
    const QString text = keyText(key->key(), key->modifiers());
    // Leaving here on an empty text also keeps an empty chooseKey or closeKey from matching.
    if (text.isEmpty())
        return false;
    if (text == options_.closeKey) {
        reject();
        return true;
    }
    if (text == options_.chooseKey) {
        choose();
        return true;
    }
    return false;
}

void Titemlook::choose()
{
    runGuarded([this] { lookup_.choose(); });
    // The dialog closes even when the look-up found nothing, so callers test LOOKUPQR for eof.
    accept();
}

} // namespace kova
