/*
 * Carries the view's alpha and consumer flag along when a region is copied, and reads that flag
 * through a plain region reference.
 */
#include "editor/ZEPAudioEditorViewRegion.h"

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
    // Other region types answer false.
    const auto* viewRegion = dynamic_cast<const ZEPAudioEditorViewRegion*>(&region);
    return viewRegion && viewRegion->isConsumer();
}
