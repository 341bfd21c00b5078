// clipdeck-lv2-scan: reads and tries LV2 bundles for the program (LV2BundleProbe.h).
#include "platform/plugins/LV2BundleProbe.h"

// A crash is what this program is there to meet: under a sanitizer it ends as it would
// without one (by the signal, at once), not through a report.
extern "C" const char* __asan_default_options() { return "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"; }
extern "C" const char* __tsan_default_options() { return "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"; }

int main(int argc, char** argv) { LV2BundleProbe::run(argc, argv); }
