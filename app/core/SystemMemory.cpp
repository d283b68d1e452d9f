#include "core/SystemMemory.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Orvanta {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena, the parser threads' included.
    malloc_trim(0);
#endif
}

} // namespace Orvanta
