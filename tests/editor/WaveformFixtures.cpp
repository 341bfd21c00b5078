/*
 * Turns sparse impulse maps, or one constant level, into a two-channel sound file by handing a
 * per-frame function for each channel to writeSoundFile, then opens the result as an editor.
 */
#include "WaveformFixtures.h"

#include "audio/editor/EditorFixtures.h"

namespace clipdeck::test {

namespace {

float at(const Impulses& impulses, long long frame)
{
    // Uses find because operator[] would insert an entry for each silent frame and does not
    // compile on a const map.
    const auto it = impulses.find(frame);
    return it == impulses.end() ? 0.0f : it->second;
}

} // namespace

QString writeImpulseFile(const QString& path, long long frames, const Impulses& left, const Impulses& right)
{
    return writeSoundFile(path, frames, [&](long long k) { return at(left, k); }, [&](long long k) { return at(right, k); });
}

std::unique_ptr<ZEPAudioFileEditor> openImpulseEditor(const QString& path, long long frames, const Impulses& left,
                                                      const Impulses& right)
{
    const QString written = writeImpulseFile(path, frames, left, right);
    // An empty path gives a null editor, so callers check the pointer before they use it.
    return written.isEmpty() ? nullptr : ZEPAudioFileEditor::initWithPath(written, false);
}

std::unique_ptr<ZEPAudioFileEditor> openLevelEditor(const QString& path, long long frames, float level)
{
    const auto constant = [level](long long) { return level; };
    const QString written = writeSoundFile(path, frames, constant, constant);
    return written.isEmpty() ? nullptr : ZEPAudioFileEditor::initWithPath(written, false);
}

} // namespace clipdeck::test
