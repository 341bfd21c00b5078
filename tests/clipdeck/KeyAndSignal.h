#pragma once
// Watches one key of an observable object together with the typed signal that stands beside
// it, for tests of that pairing: the signal should fire right after each announcement of a
// real change of the key, carrying the announced new value.

#include "platform/ObservableObject.h"

#include <QSignalSpy>
#include <QVariantList>

#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

// Values in failure messages: the value and its type.
inline void PrintTo(const QVariant& value, std::ostream* out)
{
    if (value.isValid())
        *out << value.toString().toStdString() << " (" << value.typeName() << ")";
    else
        *out << "no value";
}

namespace clipdeck::test {

class KeyAndSignal {
public:
    template <typename Sender, typename Signal>
    KeyAndSignal(Sender* sender, const QString& key, Signal signal) : spy_(sender, signal)
    {
        QObject::connect(sender, &ObservableObject::valueChanged, &context_,
                         [this, key](const QString& changed, const QVariant&, const QVariant& newValue) {
                             if (changed == key)
                                 lastAnnounced_ = newValue;
                         });
        // Connected after the spy: the spy has the arguments of the emission by now.
        QObject::connect(sender, signal, &context_, [this] {
            const QList<QVariant>& arguments = spy_.last();
            const QVariant carried = arguments.isEmpty() ? QVariant() : arguments.first();
            carried_ << carried;
            rightAfterKey_.push_back(lastAnnounced_.has_value() && (arguments.isEmpty() || carried == *lastAnnounced_));
            lastAnnounced_.reset();
        });
    }

    // What each emission carried (an invalid QVariant for a signal without a value).
    const QVariantList& carried() const { return carried_; }
    // Every emission came right after an announcement of the key and carried its new value.
    bool eachRightAfterItsKey() const
    {
        return std::all_of(rightAfterKey_.begin(), rightAfterKey_.end(), [](bool right) { return right; });
    }

private:
    QSignalSpy spy_;
    QObject context_;
    std::optional<QVariant> lastAnnounced_;
    QVariantList carried_;
    std::vector<bool> rightAfterKey_;
};

} // namespace clipdeck::test
