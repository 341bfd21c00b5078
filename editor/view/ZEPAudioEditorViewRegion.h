#pragma once
// The region class the editor view makes its edit model use: a region of the model that also
// carries how the view draws it, so every region the view gets from the model can keep that
// state. Copies keep the drawing state; taking values from another region does not touch it.

#include "audio/editor/ZEPAudioRegion.h"

class ZEPAudioEditorViewRegion : public ZEPAudioRegion {
public:
    ZEPAudioEditorViewRegion() = default;

    // The opacity the view draws the region with; 1.0 when made.
    float alpha() const { return mAlpha; }
    void setAlpha(float alpha) { mAlpha = alpha; }
    // A region the view leaves out of its sample mapping and fade drawing.
    bool isConsumer() const { return mConsumer; }
    void setConsumer(bool consumer) { mConsumer = consumer; }

    ZEPAudioRegionClass regionClass() const override { return ZEPAudioRegionClass::of<ZEPAudioEditorViewRegion>(); }
    ZEPAudioRegionRef copy() const override;

    // A copy of any region as one of this class (the drawing state kept when it has one).
    static std::shared_ptr<ZEPAudioEditorViewRegion> copyOf(const ZEPAudioRegion& region);
    // True for a region of this class marked consumer.
    static bool isConsumerRegion(const ZEPAudioRegion& region);

private:
    float mAlpha = 1.0f;
    bool mConsumer = false;
};
