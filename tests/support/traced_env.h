#pragma once
// For a program run under strace: LeakSanitizer cannot work under ptrace and
// ends a sanitized program with a fatal error instead of its own status, so
// the traced program is told not to look for leaks (the last option wins).
// Harmless for a build without sanitizers.

#include <cstdlib>
#include <string>

inline std::string AsanOptionsWhenTraced()
{
    const char* const given = std::getenv("ASAN_OPTIONS");
    std::string options = given != nullptr ? given : "";
    if (!options.empty())
        options += ':';
    return "ASAN_OPTIONS=" + options + "detect_leaks=0";
}
