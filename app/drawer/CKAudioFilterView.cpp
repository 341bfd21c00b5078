/*
 * Builds a row from a wire image, two image buttons and a name label, and passes button clicks on
 * to the delegate. The clicked signals run getAUInfo and removeAudioFilter, which hand over the
 * row itself, so the receiver can ask it for audioFilter(). No layout object is used: resizeEvent
 * places the children from the row's current size.
 */
#include "app/drawer/CKAudioFilterView.h"

#include "audio/engine/ZEPAudioGraphNode.h"
#include "platform/ui/ZEPImageButton.h"
#include "platform/ui/ZEPImageNamed.h"
#include "platform/ui/ZEPTextAttributes.h"

#include <QLabel>

namespace {

constexpr int kButtonSize = 16;
constexpr int kWireWidth = 12;

ZEPImageButton* rowButton(const QString& image, QWidget* parent)
{
    auto* button = new ZEPImageButton(QRect(0, 0, kButtonSize, kButtonSize), parent);
    button->setImage(ZEPImageNamed(image));
    // The pressed picture is found by name: "drawer-effect-info" is paired with
    // "drawer-effect-info-press".
    button->setAlternateImage(ZEPImageNamed(image + QStringLiteral("-press")));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

CKAudioFilterView::CKAudioFilterView(const QRect& frame, QWidget* parent)
    : QWidget(parent),
      mInfoButton(rowButton(QStringLiteral("drawer-effect-info"), this)),
      mRemoveButton(rowButton(QStringLiteral("drawer-effect-remove"), this)),
      mFilterLabel(new QLabel(this)),
      mWireImageView(new QLabel(this))
{
    setObjectName(QStringLiteral("CKAudioFilterView"));
    mInfoButton->setObjectName(QStringLiteral("infoButton"));
    mRemoveButton->setObjectName(QStringLiteral("removeButton"));
    mInfoButton->setToolTip(tr("Show or hide the effect's controls"));
    mRemoveButton->setToolTip(tr("Remove the effect from the chain"));
    mFilterLabel->setFont(ZEPSystemFontOfSize(11));
    mFilterLabel->setStyleSheet(QStringLiteral("color: #e6e6e6"));
    // Clicks on the name or the wire go through to the row itself.
    mFilterLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    mWireImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(mInfoButton, &QAbstractButton::clicked, this, &CKAudioFilterView::getAUInfo);
    connect(mRemoveButton, &QAbstractButton::clicked, this, &CKAudioFilterView::removeAudioFilter);
    setGeometry(frame);
}

CKAudioFilterView::~CKAudioFilterView() = default;

void CKAudioFilterView::setAudioFilter(std::shared_ptr<ZEPAudioGraphNode> node)
{
    // The row shares ownership of the node. A null node is accepted and gets the fallback title,
    // as does an empty name.
    mAudioFilter = std::move(node);
    const QString name = mAudioFilter ? mAudioFilter->properties().value(QStringLiteral("name")).toString() : QString();
    mFilterLabel->setText(name.isEmpty() ? tr("Unnamed Audio Unit") : name);
}

void CKAudioFilterView::setWiringType(const QString& name)
{
    mWiringType = name;
    mWireImageView->setPixmap(QPixmap::fromImage(ZEPImageNamed(name)));
}

void CKAudioFilterView::getAUInfo()
{
    if (mDelegate)
        mDelegate->audioFilterViewInfoClicked(this);
}

void CKAudioFilterView::removeAudioFilter()
{
    if (mDelegate)
        mDelegate->audioFilterNeedsRemove(this);
}

// Wire at the left, then remove and info, the name filling the rest.
void CKAudioFilterView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // At a height of 21 this is (21 - 16) / 2 = 2, the half pixel being dropped.
    const int top = (height() - kButtonSize) / 2;
    mWireImageView->setGeometry(0, 0, kWireWidth, height());
    mRemoveButton->move(kWireWidth, top);
    mInfoButton->move(kWireWidth + kButtonSize + 4, top);
    // 12 + 32 + 10 = 54, which is 6 past the info button's right edge at 48. A 290 wide row leaves
    // the name 290 - 54 - 4 = 232; a very narrow one leaves 0, not a negative width.
    const int labelX = kWireWidth + 2 * kButtonSize + 10;
    mFilterLabel->setGeometry(labelX, 0, std::max(0, width() - labelX - 4), height());
}
