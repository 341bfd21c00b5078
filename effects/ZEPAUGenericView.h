#pragma once
// The generic editor of a unit, drawn from its parameters: a title, the unit's properties
// (bypass, latency) and one control per parameter, made after the parameter's description:
// a checkbox for a toggled parameter, a menu for an enumeration, a spin box stepping whole
// numbers for an integer parameter, else a slider over the parameter's range (on a log scale
// where the parameter asks for it) with its value beside it. It sizes itself to its content.
//
// Moving a control sets the parameter through AUParameterSet, so parameter listeners hear
// it; the view listens to the parameters itself and follows changes made elsewhere.
//
// Main thread only. The unit must outlive the view.

#include "platform/audiounits/AUParameterListener.h"
#include "platform/audiounits/AudioUnitTypes.h"

#include <QWidget>

#include <functional>
#include <map>

class AudioUnit;

// What the generic view shows (display flags): flags 7 is all three.
enum ZEPAUGenericViewDisplayFlags : UInt32 {
    kZEPAUGenericViewDisplay_Title = 1u << 0,
    kZEPAUGenericViewDisplay_Properties = 1u << 1,
    kZEPAUGenericViewDisplay_Parameters = 1u << 2,
};

class ZEPAUGenericView : public QWidget {
    Q_OBJECT
public:
    ZEPAUGenericView(AudioUnit* unit, const QString& title, UInt32 displayFlags, QWidget* parent = nullptr);
    ~ZEPAUGenericView() override;

    AudioUnit* audioUnit() const { return unit_; }
    // The control of a parameter (a QSlider, QCheckBox, QComboBox or QSpinBox), or null.
    QWidget* controlForParameter(AudioUnitParameterID id) const;

    // A slider position (0..kSliderSteps) and a parameter value, linear or logarithmic.
    static constexpr int kSliderSteps = 1000;
    static int sliderPositionForValue(const AudioUnitParameterInfo& info, float value);
    static float valueForSliderPosition(const AudioUnitParameterInfo& info, int position);

private:
    struct ParameterControl {
        AudioUnitParameterInfo info;
        QWidget* control = nullptr;
        std::function<void(float)> show; // shows a value without setting the parameter again
    };

    void addProperties(class QFormLayout* form);
    void addParameter(class QFormLayout* form, AudioUnitParameterID id, const AudioUnitParameterInfo& info);
    void setParameterFromControl(AudioUnitParameterID id, float value);
    static void parameterChanged(void* refCon, void* object, const AudioUnitParameter* parameter,
                                 AudioUnitParameterValue value);

    AudioUnit* unit_;
    AUParameterListenerRef listener_ = nullptr;
    std::map<AudioUnitParameterID, ParameterControl> controls_;
    bool showing_ = false; // a control is being set to a value, not moved by the user
};
