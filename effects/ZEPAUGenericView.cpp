/*
 * Builds a form of Qt controls for a unit's global parameters and keeps the two in step. A user's
 * move goes from the control's signal through setParameterFromControl to AUParameterSet; a change
 * made elsewhere arrives in parameterChanged, which calls the show function stored for that
 * parameter. Both paths share showing_, raised while code sets a control so that its signal does
 * not write back to the unit. The listener is created before the controls, since each parameter is
 * added to it as its control is made.
 */
#include "effects/ZEPAUGenericView.h"

#include "platform/audiounits/AudioUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace {

// How often the view hears of changes made elsewhere.
constexpr Float32 kListenerInterval = 0.05f;

// The flag alone is not enough: a logarithmic scale needs a minimum above zero and a larger
// maximum, so that the ratio of the two stays above 1. Other ranges fall back to linear.
bool isLogarithmic(const AudioUnitParameterInfo& info)
{
    return (info.flags & kAudioUnitParameterFlag_DisplayLogarithmic) && info.minValue > 0 &&
           info.maxValue > info.minValue;
}

QString formatted(const AudioUnitParameterInfo& info, float value)
{
    const QString number = QString::number(double(value), 'g', 4);
    return info.unitName.isEmpty() ? number : number + ' ' + info.unitName;
}

} // namespace

// Turns the value into a fraction of the range, clamped to 0..1, then into steps. Linear over
// -10..10, 5 gives 15/20 = 0.75, position 750; logarithmic over 20..20000, 200 gives log 10 / log
// 1000 = 1/3, position 333.
int ZEPAUGenericView::sliderPositionForValue(const AudioUnitParameterInfo& info, float value)
{
    const float span = info.maxValue - info.minValue;
    // Written as a negation so that a NaN span is caught along with an empty or reversed range.
    if (!(span > 0))
        return 0;
    double fraction;
    if (isLogarithmic(info))
        fraction = std::log(double(value) / info.minValue) / std::log(double(info.maxValue) / info.minValue);
    else
        fraction = (double(value) - info.minValue) / span;
    return int(std::lround(std::clamp(fraction, 0.0, 1.0) * kSliderSteps));
}

// The inverse only up to rounding: over 20..20000, position 333 gives 20 * 1000^0.333, about
// 199.5, not the 200 that led to it.
float ZEPAUGenericView::valueForSliderPosition(const AudioUnitParameterInfo& info, int position)
{
    const double fraction = std::clamp(double(position) / kSliderSteps, 0.0, 1.0);
    if (isLogarithmic(info))
        return float(info.minValue * std::pow(double(info.maxValue) / info.minValue, fraction));
    return float(info.minValue + fraction * (double(info.maxValue) - info.minValue));
}

ZEPAUGenericView::ZEPAUGenericView(AudioUnit* unit, const QString& title, UInt32 displayFlags, QWidget* parent)
    : QWidget(parent), unit_(unit)
{
    auto* form = new QFormLayout(this);
    form->setSizeConstraint(QLayout::SetFixedSize);
    if (displayFlags & kZEPAUGenericViewDisplay_Title) {
        auto* heading = new QLabel(title, this);
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        form->addRow(heading);
    }
    if (displayFlags & kZEPAUGenericViewDisplay_Properties)
        addProperties(form);
    if (displayFlags & kZEPAUGenericViewDisplay_Parameters) {
        // Must come before the loop: addParameter adds each parameter to listener_ and skips that
        // step while it is null.
        AUListenerCreate(&ZEPAUGenericView::parameterChanged, this, kListenerInterval, &listener_);
        for (const AudioUnitParameterID id : unit_->parameterList(kAudioUnitScope_Global)) {
            AudioUnitParameterInfo info;
            if (unit_->getParameterInfo(id, kAudioUnitScope_Global, 0, &info) == noErr)
                addParameter(form, id, info);
        }
    }
}

ZEPAUGenericView::~ZEPAUGenericView()
{
    // The listener holds this view as its refCon, so it has to go before the view does.
    if (listener_)
        AUListenerDispose(listener_);
}

QWidget* ZEPAUGenericView::controlForParameter(AudioUnitParameterID id) const
{
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second.control;
}

void ZEPAUGenericView::addProperties(QFormLayout* form)
{
    UInt32 bypass = 0;
    UInt32 size = sizeof(bypass);
    if (unit_->getProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass, &size) == noErr) {
        auto* box = new QCheckBox(tr("Bypass"), this);
        box->setChecked(bypass != 0);
        connect(box, &QCheckBox::toggled, this, [this](bool on) {
            const UInt32 value = on ? 1 : 0;
            unit_->setProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &value, sizeof(value));
            // Told as a change of the unit's settings, so that the chain's keeper stores it.
            const AudioUnitParameter anyParameter{unit_, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
            AUParameterListenerNotify(listener_, this, &anyParameter);
        });
        form->addRow(box);
    }
    Float64 latency = 0;
    // The size is passed by pointer and may have been changed by the call above; it must also grow
    // from 4 bytes to 8 for a Float64.
    size = sizeof(latency);
    // The latency is in seconds: 0.0123 is shown as 12.3 ms.
    if (unit_->getProperty(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &size) == noErr)
        form->addRow(tr("Latency"), new QLabel(tr("%1 ms").arg(latency * 1000.0, 0, 'f', 1), this));
}

void ZEPAUGenericView::addParameter(QFormLayout* form, AudioUnitParameterID id, const AudioUnitParameterInfo& info)
{
    AudioUnitParameterValue value = info.defaultValue;
    // The default set above is what the control shows if this call leaves value untouched.
    unit_->getParameter(id, kAudioUnitScope_Global, 0, &value);
    ParameterControl entry{info, nullptr, {}};

    if (info.flags & kAudioUnitParameterFlag_IsToggled) {
        auto* box = new QCheckBox(this);
        connect(box, &QCheckBox::toggled, this,
                [this, id, info](bool on) { setParameterFromControl(id, on ? info.maxValue : info.minValue); });
        // The midpoint of the range decides: over 0..1, 0.5 itself is shown unchecked and anything
        // above it checked.
        entry.show = [box, info](float v) { box->setChecked(v > (info.minValue + info.maxValue) / 2); };
        entry.control = box;
    } else if ((info.flags & kAudioUnitParameterFlag_IsEnumeration) && !info.valueNames.isEmpty()) {
        auto* menu = new QComboBox(this);
        for (const AudioUnitParameterValueName& named : info.valueNames)
            menu->addItem(named.name, double(named.value));
        // Unlike currentIndexChanged, activated comes only from the user's choice, not from
        // setCurrentIndex in show.
        connect(menu, &QComboBox::activated, this,
                [this, id, menu](int index) { setParameterFromControl(id, float(menu->itemData(index).toDouble())); });
        // Selects the entry whose value is nearest, as the unit may hold one between entries: with
        // 0, 1 and 2, 1.4 selects 1. On a tie the earlier entry stays, because the comparison is
        // strict.
        entry.show = [menu](float v) {
            int nearest = 0;
            for (int i = 1; i < menu->count(); ++i)
                if (std::abs(menu->itemData(i).toDouble() - v) < std::abs(menu->itemData(nearest).toDouble() - v))
                    nearest = i;
            menu->setCurrentIndex(nearest);
        };
        entry.control = menu;
    } else if (info.flags & kAudioUnitParameterFlag_IsInteger) {
        auto* steps = new QSpinBox(this);
        // Rounded inwards, so that no whole number outside the range can be chosen: 0.5..3.7
        // becomes 1..3.
        steps->setRange(int(std::ceil(info.minValue)), int(std::floor(info.maxValue)));
        steps->setSuffix(info.unitName.isEmpty() ? QString() : ' ' + info.unitName);
        connect(steps, &QSpinBox::valueChanged, this, [this, id](int v) { setParameterFromControl(id, float(v)); });
        entry.show = [steps](float v) { steps->setValue(int(std::lround(v))); };
        entry.control = steps;
    } else {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* slider = new QSlider(Qt::Horizontal, row);
        slider->setRange(0, kSliderSteps);
        slider->setMinimumWidth(180);
        auto* readout = new QLabel(row);
        readout->setMinimumWidth(70);
        layout->addWidget(slider);
        layout->addWidget(readout);
        connect(slider, &QSlider::valueChanged, this, [this, id, info, readout](int position) {
            const float v = valueForSliderPosition(info, position);
            readout->setText(formatted(info, v));
            setParameterFromControl(id, v);
        });
        entry.show = [slider, readout, info](float v) {
            // Moving the slider runs the handler above, which writes the rounded value of the
            // position into the readout. The exact value must therefore be written after it, or
            // 200 could read as 199.5.
            slider->setValue(sliderPositionForValue(info, v));
            readout->setText(formatted(info, v));
        };
        entry.control = slider;
        form->addRow(info.name, row);
    }
    // The slider's parent is its row, which is already in the form; the other controls are
    // children of the view and get their row here.
    if (entry.control->parentWidget() == this)
        form->addRow(info.name, entry.control);
    // Without this guard, merely opening the view could alter the unit, for instance by writing a
    // slider's rounded 199.5 over a stored 200.
    showing_ = true;
    entry.show(value);
    showing_ = false;
    controls_.emplace(id, std::move(entry));

    const AudioUnitParameter parameter{unit_, id, kAudioUnitScope_Global, 0};
    if (listener_)
        AUListenerAddParameter(listener_, this, &parameter);
}

void ZEPAUGenericView::setParameterFromControl(AudioUnitParameterID id, float value)
{
    if (showing_)
        return;
    const AudioUnitParameter parameter{unit_, id, kAudioUnitScope_Global, 0};
    // Naming this listener and view as the source keeps the view from being told of its own edit,
    // while other listeners still hear it.
    AUParameterSet(listener_, this, &parameter, value, 0);
}

void ZEPAUGenericView::parameterChanged(void* refCon, void*, const AudioUnitParameter* parameter,
                                        AudioUnitParameterValue value)
{
    auto* self = static_cast<ZEPAUGenericView*>(refCon);
    const auto found = self->controls_.find(parameter->mParameterID);
    if (found == self->controls_.end())
        return;
    self->showing_ = true;
    found->second.show(value);
    self->showing_ = false;
}
