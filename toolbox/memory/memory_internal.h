// What the Resource Manager stand-in needs from the Memory Manager beyond the
// public calls: the resource flag of a handle, and word when such a handle is
// disposed behind its back.
#pragma once
#include <toolbox/MacTypes.h>

namespace tbmem {

void SetResourceFlag(Handle h, bool isResource);

// Called from DisposeHandle, before the block is freed, for a handle whose
// resource flag is set; the observer drops its reference to the handle.
using DisposeObserver = void (*)(Handle);
void SetDisposeObserver(DisposeObserver observer);

}  // namespace tbmem
