// Heap blocks obtained with operator new and not yet deleted, in this process: the soak and the
// plug-in libraries it loads. Linking AllocationCount.cpp replaces the global operator new and
// delete.
#pragma once

namespace kestrune::soak {

long liveHeapBlocks();

} // namespace kestrune::soak
