#pragma once
// Resident memory of this process, from /proc/self/status, in KiB.

// VmRSS now.
long ResidentKiB();
// VmHWM: the highest VmRSS since the process started or since ResetPeak().
long PeakResidentKiB();
// Starts a new peak from the current VmRSS (Linux clear_refs). False when the
// kernel refuses; PeakResidentKiB() then still counts from process start.
bool ResetPeak();
// False where resident sizes say nothing of the code under test: the address
// sanitizer keeps freed blocks in quarantine and copies on every realloc.
bool ResidentSizesMeaningful();
