#include "clipdeck/CKPlayClock.h"

namespace CKPlayClock {

SInt64 next()
{
    static SInt64 last = 0;
    return ++last;
}

} // namespace CKPlayClock
