/*
 * Carries a region's opacity and consumer mark through both ways of copying it, and answers
 * whether a region is a consumer, with no for a region of any other class.
 */
#include "editor/view/ZEPAudioEditorViewRegion.h"

ZEPAudioRegionRef ZEPAudioEditorViewRegion::copy() const
{
    ZEPAudioRegionRef region = ZEPAudioRegion::copy();
    if (auto* viewRegion = dynamic_cast<ZEPAudioEditorViewRegion*>(region.get())) {
        viewRegion->mAlpha = mAlpha;
        viewRegion->mConsumer = mConsumer;
    }
    return region;
}

bool ZEPAudioEditorViewRegion::isConsumerRegion(const ZEPAudioRegion& region)
{
    const auto* viewRegion = dynamic_cast<const ZEPAudioEditorViewRegion*>(&region);
    return viewRegion && viewRegion->isConsumer();
}

std::shared_ptr<ZEPAudioEditorViewRegion> ZEPAudioEditorViewRegion::copyOf(const ZEPAudioRegion& region)
{
    auto copy = std::make_shared<ZEPAudioEditorViewRegion>();
    copy->takeValuesFrom(region);
    // A region of another class has neither value, so its copy keeps the defaults: alpha 1.0, no
    // consumer.
    if (const auto* own = dynamic_cast<const ZEPAudioEditorViewRegion*>(&region)) {
        copy->setAlpha(own->alpha());
        copy->setConsumer(own->isConsumer());
    }
    return copy;
}
