/*
 * Paints a combo box as a pill with its current title, and replaces the combo's list with a menu
 * made fresh on each opening. The pill image is built on paint and dropped on resize. showPopup()
 * copies the model's items into the menu, and a picked action sets the index and then emits
 * activated(). shownMenu_ tracks the open menu so hidePopup() can close it.
 */
#include "app/drawer/CKFooterPopUpButton.h"

#include "app/shell/CKMenuPopUp.h"

#include "platform/ui/PartImages.h"
#include "platform/ui/ZEPImageNamed.h"
#include "platform/ui/ZEPTextAttributes.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QStandardItemModel>

namespace {

ZEPTextAttributes titleAttributes()
{
    ZEPTextAttributes attributes;
    attributes.font = QFont(QStringLiteral("Helvetica"));
    attributes.font.setPixelSize(11);
    attributes.font.setBold(true);
    attributes.foregroundColor = Qt::black;
    attributes.shadow = ZEPShadow{QColor::fromRgbF(1, 1, 1, 0.5f), QPointF(0, 1), 1.0};
    return attributes;
}

} // namespace

CKFooterPopUpButton::CKFooterPopUpButton(QWidget* parent) : QComboBox(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // QComboBox measures its size hints with the widget's font, so it has to be the font
    // paintEvent() draws with.
    setFont(titleAttributes().font);
}

CKFooterPopUpButton::~CKFooterPopUpButton() = default;

QSize CKFooterPopUpButton::sizeHint() const
{
    const QSize platform = QComboBox::sizeHint();
    // A platform height of 26 gives 22 here; the width is left alone.
    return QSize(platform.width(), platform.height() - kHeightReduction);
}

QSize CKFooterPopUpButton::minimumSizeHint() const
{
    const QSize platform = QComboBox::minimumSizeHint();
    return QSize(platform.width(), platform.height() - kHeightReduction);
}

void CKFooterPopUpButton::resizeEvent(QResizeEvent* event)
{
    // A null image has size 0 x 0, so the next paint finds a mismatch and builds the pill again.
    cachedImage_ = QImage();
    QComboBox::resizeEvent(event);
}

void CKFooterPopUpButton::paintEvent(QPaintEvent*)
{
    if (cachedImage_.size() != size())
        cachedImage_ = ThreePartImage(QRectF(rect()), ZEPImageNamed(QStringLiteral("footer-popupmenu-leftcap")),
                                      ZEPImageNamed(QStringLiteral("footer-popupmenu-tile")),
                                      ZEPImageNamed(QStringLiteral("footer-popupmenu-rightcap")), false,
                                      QPainter::CompositionMode_SourceOver, 1.0, true);
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), cachedImage_);
    // At a width of 100 the title runs from x 9 to 76, leaving 67.
    const QRectF titleRect = QRectF(rect()).adjusted(kTitleLeftInset, 0, -kTitleRightInset, 0);
    ZEPDrawText(painter, titleRect, Qt::AlignLeft | Qt::AlignVCenter, currentText(), titleAttributes());
}

void CKFooterPopUpButton::showPopup()
{
    // Closes a menu still open, so two never hang from the button.
    hidePopup();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* group = new QActionGroup(menu);
    const auto* items = qobject_cast<const QStandardItemModel*>(model());
    for (int i = 0; i < count(); ++i) {
        QAction* action = menu->addAction(itemText(i));
        action->setCheckable(true);
        action->setChecked(i == currentIndex());
        // A model of another kind, or an index without an item, counts as enabled.
        action->setEnabled(!items || !items->item(i) || items->item(i)->isEnabled());
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] {
            setCurrentIndex(i);
            // Sent even when the index did not change, which setCurrentIndex() alone would not
            // report.
            emit activated(i);
        });
    }
    shownMenu_ = menu;
    CKPopUpMenu(menu, this, QRectF(rect()));
}

void CKFooterPopUpButton::hidePopup()
{
    if (shownMenu_)
        shownMenu_->close();
    QComboBox::hidePopup();
}
