#include "platform/runloop/RunLoopSource.h"

#include "platform/runloop/RunLoop.h"

#include <QSocketNotifier>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// The notifiers whose activation is running, innermost last: a handler may run a nested loop
// in which another notifier fires. Main thread only, as the sources.
std::vector<QSocketNotifier*>& notifiersInActivation()
{
    static std::vector<QSocketNotifier*> notifiers;
    return notifiers;
}

bool isInActivation(QSocketNotifier* notifier)
{
    const auto& active = notifiersInActivation();
    return std::find(active.begin(), active.end(), notifier) != active.end();
}
} // namespace

RunLoopSource::RunLoopSource(Handler handler) : handler_(std::move(handler)) {}

RunLoopSource::~RunLoopSource()
{
    if (RunLoop* loop = runLoop())
        loop->removeSourceFromAllModes(*this);
    dropNotifiers();
}

void RunLoopSource::setDescriptor(int descriptor)
{
    if (descriptor == descriptor_)
        return;
    dropNotifiers();
    descriptor_ = descriptor;
    updateSharedWatch();
}

void RunLoopSource::setInterest(int events)
{
    events &= Readable | Writable;
    if (events == interest_)
        return;
    interest_ = events;
    updateSharedWatch();
}

void RunLoopSource::signal()
{
    if (signalled_)
        return;
    signalled_ = true;
    updateSharedWatch();
}

void RunLoopSource::updateSharedWatch()
{
    const bool shared = runLoop() && inSharedMode();
    const bool watching = shared && descriptor_ >= 0;
    const auto watch = [this, watching](QSocketNotifier*& notifier, QSocketNotifier::Type type, Event event) {
        const bool wanted = watching && (interest_ & event);
        if (wanted && !notifier) {
            notifier = new QSocketNotifier(descriptor_, type);
            RunLoop* loop = runLoop();
            const uint64_t serial = serial_;
            QSocketNotifier* self = notifier;
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [loop, serial, event, self] {
                // Found again by serial: the source may have gone or moved since.
                RunLoopSource* source = loop->sourceWithSerial(serial);
                if (!source || !source->inSharedMode() || !(source->interest_ & event))
                    return;
                notifiersInActivation().push_back(self);
                source->dispatch(event);
                notifiersInActivation().pop_back();
            });
        }
        if (notifier && notifier->isEnabled() != wanted)
            notifier->setEnabled(wanted);
    };
    // A notifier belongs to the loop it was made for.
    if (!shared)
        dropNotifiers();
    watch(readNotifier_, QSocketNotifier::Read, Readable);
    watch(writeNotifier_, QSocketNotifier::Write, Writable);
    if (shared && signalled_ && !signalPosted_) {
        signalPosted_ = true;
        runLoop()->postSignalled(serial_);
    }
}

void RunLoopSource::dropNotifiers()
{
    for (QSocketNotifier** notifier : {&readNotifier_, &writeNotifier_}) {
        if (!*notifier)
            continue;
        // Inside the notifier's own activation the loop deletes it once that returns. Anywhere
        // else it goes now: a notifier left to a loop pass that never comes (a source dropped
        // as the program ends) is never deleted.
        QSocketNotifier* dropped = std::exchange(*notifier, nullptr);
        if (isInActivation(dropped)) {
            dropped->setEnabled(false);
            QObject::disconnect(dropped, nullptr, nullptr, nullptr);
            dropped->deleteLater();
        } else {
            delete dropped;
        }
    }
}

void RunLoopSource::dispatch(int events)
{
    if (signalled_) {
        signalled_ = false;
        events |= Signalled;
    }
    if (!events)
        return;
    // The handler may destroy this source: call a copy and touch nothing after.
    const Handler handler = handler_;
    handler(events);
}
