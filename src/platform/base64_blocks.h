#pragma once
// Base64 at speed: the long runs of alphabet characters that make up an
// attachment, decoded sixteen or thirty-two characters at a time with vector
// instructions where the processor has them.

#include <cstddef>

// Output is stored up to this many bytes at a time: a run goes on only while
// Room holds them.
inline constexpr std::size_t kBase64RunRoom = 32;

struct TBase64Run {
    std::size_t Read = 0;     // characters taken from In
    std::size_t Written = 0;  // bytes put at Out
};

// Decodes whole groups of four alphabet characters from In, stepping over
// CR and LF between groups, for as long as a block of characters is left in
// InSize and kBase64RunRoom bytes in Room. Stops at a group boundary before
// anything else: padding, a foreign character, a group cut by a line end.
// Reads nothing past In + InSize; may store scratch bytes up to Out + Room.
// Takes nothing ({0, 0}) on a processor without the instructions, so that
// the caller's own path does the work.
TBase64Run DecodeBase64Run(const char* In, std::size_t InSize, char* Out, std::size_t Room);
