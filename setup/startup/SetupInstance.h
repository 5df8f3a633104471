// One setup per product at a time: a machine-wide mutex named after the
// company and the product, which the first setup holds until its run is
// over (its window closed and its install worker ended), so that a second
// setup cannot write the same download target or install into the same
// folder meanwhile.
//
// Threads: any; the claim and the release each take a lock of their own.
#pragma once

#include "platform/base/Win32Types.h"

struct SetupInstanceClaim {
    bool refused = false;     // another setup of the product holds the mutex
    HANDLE handle = nullptr;  // this setup's handle (null when refused or none could be made)
};

// Creates this setup's handle of the mutex and keeps it. Refused when the
// mutex exists already, unless `packageOfParent` (a setup that reports into
// a parent setup's progress channel is that setup's package, not a second
// setup); a refused claim keeps no handle.
SetupInstanceClaim ClaimSetupInstance(bool packageOfParent);
// Lets a later setup of the product start: closes the kept handle when it is
// `only` (any kept handle when null). An entry point that ends releases its
// own handle, never a later one's; the second call does nothing.
void ReleaseSetupInstance(HANDLE only = nullptr);
