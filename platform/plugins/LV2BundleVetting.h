#pragma once
// Tries installed LV2 bundles in the scan helper, a process of our own (clipdeck-lv2-scan,
// LV2BundleProbe.h), before the program reads them: whatever a bundle does to the process
// that reads it (a description nested deeper than the parser's stack, a library that is no
// library or crashes when its plugin is made, a plugin that never returns) happens to the
// helper. The helper says which step it is on; when it dies or stops answering for
// stepTimeLimit, the bundle of that step is left out and the helper starts again on the
// rest. A death no step explains (while the bundles' specifications are read together) is
// narrowed down by trying the bundles in halves.
//
// The helper runs with its stack, memory and time bounded (LV2BundleProbe.h); it reads the
// bundles that may already be read as well, as the program will, but tries only those being
// judged.
//
// Any thread; blocking (a scan's worker). Not two at once (the catalogue's scans take turns).

#include "platform/plugins/LV2BundleVerdicts.h"

#include <QString>

#include <atomic>
#include <map>
#include <vector>

struct LV2LeftOutBundle {
    QString path;
    QString reason;
};

namespace LV2BundleVetting {

// How long the helper may take over one step (one bundle read, one plugin tried).
inline constexpr int kStepTimeLimitMs = 30000;

// Judges every installed bundle without a verdict on its present state, records the
// verdicts, with what the bundles it judged usable declare, and answers the bundles it left out. Once *cancel is set it stops the helper and
// returns; the bundles not judged by then keep no verdict.
std::vector<LV2LeftOutBundle> vetChangedBundles(LV2BundleVerdicts& verdicts, const std::vector<LV2Bundle>& installed,
                                                const std::atomic<bool>* cancel = nullptr);

// What the manifests of the bundles declare (LV2BundleVerdicts.h), read by the helper, each
// manifest alone: by bundle path. A bundle whose manifest the helper does not survive (or not
// within the step's time) is not among them; nor are those not read once *cancel is set.
std::map<QString, LV2BundleDeclarations> listDeclarations(const std::vector<LV2Bundle>& bundles,
                                                         const std::atomic<bool>* cancel = nullptr);

// The helper: beside the running program, else where this build made it.
QString helperPath();

// For tests: another time limit per step (0: the standard one), and how many times the
// helper was started in this process.
void setStepTimeLimitMs(int milliseconds);
int helperStarts();

} // namespace LV2BundleVetting
