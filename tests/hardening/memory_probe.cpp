/*
 * Reads this process's current and peak resident sizes from /proc/self/status and restarts the
 * peak through /proc/self/clear_refs. ResidentSizesMeaningful reports false in address-sanitizer
 * builds, where those sizes do not reflect the code under test.
 */
#include "memory_probe.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Finds the line that starts with "name:" and reads the first number after it, so "VmRSS:   1234
// kB" gives 1234. Returns -1 when no line matches.
long StatusField(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name + ":")) {
            std::istringstream value(line.substr(name.size() + 1));
            long kib = 0;
            value >> kib;
            return kib;
        }
    }
    return -1;
}

}  // namespace

long ResidentKiB() { return StatusField("VmRSS"); }

long PeakResidentKiB() { return StatusField("VmHWM"); }

bool ResetPeak()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return static_cast<bool>(refs);
}

bool ResidentSizesMeaningful()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}
