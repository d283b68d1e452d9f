#pragma once

namespace Orvanta {

// Hands the memory the allocator keeps after large frees back to the system. Costs a few
// milliseconds: called once after a long list or a large configuration, not per row.
void releaseFreedMemory();

} // namespace Orvanta
