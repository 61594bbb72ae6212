#pragma once

namespace qeb {

// The cores this process may run on (its CPU affinity, as taskset or a container sets it), at
// least 1; the machine's count when the affinity cannot be read.
unsigned usable_cores();

}  // namespace qeb
