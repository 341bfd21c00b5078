#pragma once
// A sound whose feed is a flag, for the tests of the list of boards and of the preloading.

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKSoundSource.h"

#include <memory>

namespace clipdeck::test {

// Loading its feed counts, and fails when told to.
class TestSound : public CKSoundSource {
public:
    CKAudioFileEditor* editor() override
    {
        ++editorRequests;
        if (fails)
            setLoadFailedError(QStringLiteral("/nowhere/sound.caf"));
        else
            setEditorLoaded(true);
        return nullptr;
    }
    int editorRequests = 0;
    bool fails = false;
};

inline std::shared_ptr<TestSound> addTestSound(CKClipdeck& clipdeck, std::size_t index)
{
    auto sound = std::make_shared<TestSound>();
    clipdeck.addSound(sound, index, false);
    return sound;
}

} // namespace clipdeck::test
