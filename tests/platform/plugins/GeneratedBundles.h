#pragma once
// A collection of plug-in bundles written into a folder of a test's (or a benchmark's), as
// large as the collections users install: many bundles of many effects each, described at
// length as real ones are (control ports with ranges, units and scale points, in a file of
// their own beside the manifest), all run by the tests' library of plugins (its stereo
// pass-throughs, fixtures/hostile-effect); and a bundle whose one effect takes 20 s to be made,
// wherever it is made (the plug-in scan's helper too).

#include <QString>

namespace clipdeck::test {

inline constexpr int kMaxGeneratedEffects = 4096;
inline constexpr const char* kSlowToMakeURI = "urn:clipdeck-test:slow-to-make";

// The URI of generated effect n (0 <= n < kMaxGeneratedEffects).
QString generatedEffectURI(int n);

// Writes the bundles "generated-<i>.lv2" (i < bundles) into folder, each with effectsEach
// effects of controlsEach control inputs; the library at library runs them. Effect n of
// bundle i is generated effect i * effectsEach + n.
void writeGeneratedBundles(const QString& folder, int bundles, int effectsEach, int controlsEach,
                           const QString& library);
// Writes the bundle `name` of kSlowToMakeURI into folder; answers its path.
QString writeSlowToMakeBundle(const QString& folder, const QString& name, const QString& library);

} // namespace clipdeck::test
