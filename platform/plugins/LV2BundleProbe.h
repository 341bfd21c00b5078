#pragma once
// The scan helper's work (the program clipdeck-lv2-scan, started by LV2BundleVetting): reads
// LV2 bundles and tries their effects in a process that may die of it.
//
// Arguments: one per bundle, in the order the program reads them, "try:<folder>" for a
// bundle to judge, "read:<folder>" for one the program reads already. The helper says what
// it does on descriptor 3, a line per step before it is taken, so that the step it dies in
// is known:
//   parse <i>          every Turtle file of bundle i read alone, then what its manifest
//                      declares said as listing says it, below (bundles tried only)
//   load <i>           the manifest of bundle i read into the world
//   world              the specifications and plugin classes of all of them
//   plugin <i> <uri>   a plugin of bundle i read as the catalogue reads it, and, when it is an
//                      effect we offer, its library loaded and the effect made, run on a
//                      block of silence and freed (plugins of bundles tried only)
//   refuse <i> <why>   bundle i is not to be read (a description out of range, a library
//                      that does not load, an effect that cannot be made)
//   done               every bundle tried and not refused may be read
//
// Or, with arguments "list:<folder>" alone, it reads only what each bundle's manifest declares,
// each manifest read alone, and says per bundle:
//   load <i>           the manifest of bundle i about to be read
//   declares <i> <uri> bundle i declares the plug-in uri
//   specification <i> <uri>  bundle i holds the specification (or ontology) uri
//   declared <i>       that was all bundle i declares
//   done               every manifest was read
//
// Limits: the reading runs on a stack of LV2ParserStack::kProbeBytes, the process may hold
// kAddressSpaceBytes of address space (not in builds with address or thread sanitizers,
// whose shadow memory needs far more), it leaves no core dump, and its parent kills it when
// a step takes too long. Its standard output is not the channel: plugins that print cannot
// garble what it says.

#include <cstddef>

namespace LV2BundleProbe {

inline constexpr size_t kAddressSpaceBytes = size_t(2) << 30;

// The helper's main: says what it does on descriptor 3, then ends the process (never
// returns).
[[noreturn]] void run(int argc, char** argv);

} // namespace LV2BundleProbe
