#pragma once
// Counts the QObjects made while recording and not destroyed yet, through Qt's hooks for
// tools that follow objects: what a class keeps behind Qt's back, such as a notifier or a
// timer handed to the loop for deletion, which a program that is ending never deletes.
// The hooks see objects of every thread: use it only in a test program that makes QObjects
// on its main thread alone, and one at a time.
#include <QObject>

#include <set>

// The slots for callbacks on every QObject's construction and destruction.
extern Q_CORE_EXPORT quintptr qtHookData[];

namespace clipdeck::test {

class LiveQObjects {
public:
    LiveQObjects()
    {
        current_ = this;
        qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&added);
        qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&removed);
    }
    ~LiveQObjects()
    {
        qtHookData[kAddQObject] = 0;
        qtHookData[kRemoveQObject] = 0;
        current_ = nullptr;
    }
    LiveQObjects(const LiveQObjects&) = delete;
    LiveQObjects& operator=(const LiveQObjects&) = delete;

    void record(bool on) { recording_ = on; }
    size_t count() const { return live_.size(); }

private:
    static constexpr int kAddQObject = 3;
    static constexpr int kRemoveQObject = 4;
    static void added(QObject* object)
    {
        if (current_->recording_)
            current_->live_.insert(object);
    }
    static void removed(QObject* object) { current_->live_.erase(object); }

    static inline LiveQObjects* current_ = nullptr;
    bool recording_ = false;
    std::set<QObject*> live_;
};

} // namespace clipdeck::test
