#pragma once
// Maildir file names: "<unique>" in new/, "<unique>:2,<flags>" in cur/. Ours
// are "<seconds>.M<microseconds>P<pid>Q<counter>Tovik.<host>", unique on
// this host as long as the clock does not run back within one process (the
// counter covers that too).

#include <string>
#include <string_view>

namespace mailbox {

// A fresh unique name for a message delivered now.
std::string NewUniqueName();

// The unique part of a file name (what comes before ":2,").
std::string_view UniquePart(std::string_view FileName);

// The flag letters after ":2,", sorted; "" when there are none.
std::string FlagsOf(std::string_view FileName);

// The file name in cur/ with Flag among its flags (kept sorted, no repeats).
std::string WithFlag(std::string_view FileName, char Flag);

// The writer's pid when FileName is one of ours, else 0.
long OurWriterPid(std::string_view FileName);

}  // namespace mailbox
