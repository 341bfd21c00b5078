#pragma once
// The stacks plugin descriptions are read on. The Turtle reader under lilv recurses once per
// level of nesting in a description, so how deep a description can go before it overflows
// depends on the stack it is read on. The scan helper reads every description first on the
// small stack below; the program reads only what passed there, on a stack four times as
// large, so whatever passed cannot overflow here, whatever the stack limit of the user's
// shell.
//
// Any thread; run() blocks until the call returns.

#include <cstddef>
#include <functional>

namespace LV2ParserStack {

// Where the scan helper reads descriptions.
inline constexpr size_t kProbeBytes = size_t(4) << 20;
// Where the program reads descriptions that passed the helper.
inline constexpr size_t kHostBytes = size_t(16) << 20;

// Calls call on a thread of its own with a stack of stackBytes, and waits for it; false,
// without calling it, when no such thread can be made.
bool run(size_t stackBytes, const std::function<void()>& call);

} // namespace LV2ParserStack
