#pragma once
// LV2 bundles that try to take down whatever reads them, written by the tests into a folder
// of theirs (put it on LV2_PATH beside the real plugins). The effects among them run on the
// tests' own library of failing plugins (fixtures/hostile-effect), copied into the bundle.

#include <QString>

namespace clipdeck::test {

// Stereo pass-throughs of that library.
inline constexpr const char* kPassThroughURI = "urn:clipdeck-test:pass-through";
inline constexpr const char* kCrashOnInstantiateURI = "urn:clipdeck-test:crash-on-instantiate";
inline constexpr const char* kHangOnInstantiateURI = "urn:clipdeck-test:hang-on-instantiate";
// Runs, but crashes when it is given a saved state: kCrashingStateData is one.
inline constexpr const char* kCrashOnRestoreURI = "urn:clipdeck-test:crash-on-restore";
extern const char* const kCrashingStateData;
// Runs as a pass-through for two seconds of audio, then crashes in its run.
inline constexpr const char* kCrashWhileRunningURI = "urn:clipdeck-test:crash-while-running";
// Made at once by the plug-in scan's helper, never made anywhere else.
inline constexpr const char* kHangInTheProgramURI = "urn:clipdeck-test:hang-in-the-program";
// A pass-through made at once by the plug-in scan's helper, and anywhere else only once the
// file the environment's CLIPDECK_TEST_GATE names exists (or after a minute).
inline constexpr const char* kGatedInTheProgramURI = "urn:clipdeck-test:gated-in-the-program";
// A pass-through whose own X11 editor crashes when it is made (writeCrashingEditorBundle).
inline constexpr const char* kCrashInEditorURI = "urn:clipdeck-test:crash-in-editor";

// The library of those plugins (and of the pass-throughs of GeneratedBundles.h).
QString hostileEffectLibrary();

// Each writes the bundle folder `name` into folder and answers its path.
// A manifest whose statement nests `levels` anonymous nodes.
QString writeDeeplyNestedBundle(const QString& folder, const QString& name, int levels);
// The pass-through with one more control input, whose index is `index`.
QString writeHugePortIndexBundle(const QString& folder, const QString& name, qint64 index);
// A stereo effect whose library is random bytes.
QString writeGarbageLibraryBundle(const QString& folder, const QString& name);
// One effect of the failing library, named `effectName` (its maker is "Clipdeck Tests").
QString writeFailingEffectBundle(const QString& folder, const QString& name, const char* uri,
                                 const QString& effectName);
// kCrashInEditorURI with its editor, named `effectName`.
QString writeCrashingEditorBundle(const QString& folder, const QString& name, const QString& effectName);

} // namespace clipdeck::test
