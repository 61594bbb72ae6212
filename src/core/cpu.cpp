/*
 * Counts the CPUs set in the scheduler's affinity mask, with the standard library as fallback.
 */
#include "core/cpu.hpp"

#include <sched.h>

#include <thread>

namespace qeb {

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown.
    return n > 0 ? n : 1;
}

}  // namespace qeb
