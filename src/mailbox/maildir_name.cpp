/*
 * Builds and takes apart Maildir file names. NewUniqueName joins the time, the process id, a
 * per-process counter, a fixed mark and the escaped host name. UniquePart, FlagsOf and WithFlag
 * read and rewrite the ":2," info suffix, keeping the flag letters sorted. OurWriterPid looks for
 * the mark to tell names made here, then reads the pid back out of them.
 */
#include "mailbox/maildir_name.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <sys/time.h>
#include <unistd.h>

namespace mailbox {

namespace {

constexpr std::string_view kOurMark = "Tovik.";

// The host name with '/' and ':' written as octal escapes, as Maildir
// readers expect: neither may appear in a file name part.
std::string HostPart()
{
    char buffer[256] = {};
    // The zeroed buffer and the size minus one leave a terminator even when the host name fills
    // the buffer.
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
        return "localhost";
    std::string host;
    for (const char c : std::string_view(buffer)) {
        if (c == '/')
            host += "\\057";
        else if (c == ':')
            host += "\\072";
        else
            host += c;
    }
    return host;
}

}  // namespace

std::string NewUniqueName()
{
    // Atomic, so two threads naming a message in the same microsecond still get different names.
    static std::atomic<unsigned long> counter{0};
    timeval now{};
    ::gettimeofday(&now, nullptr);
    // The host is read once per process, and later calls reuse it.
    static const std::string host = HostPart();
    return std::to_string(now.tv_sec) + ".M" + std::to_string(now.tv_usec) + "P" + std::to_string(::getpid()) + "Q" +
           std::to_string(++counter) + std::string(kOurMark) + host;
}

std::string_view UniquePart(std::string_view FileName)
{
    const auto colon = FileName.find(':');
    return colon == std::string_view::npos ? FileName : FileName.substr(0, colon);
}

std::string FlagsOf(std::string_view FileName)
{
    const auto info = FileName.find(":2,");
    if (info == std::string_view::npos)
        return {};
    std::string flags(FileName.substr(info + 3));
    // Sorted so that names can be compared by flags, e.g. "123.M4P5Q1x:2,SF" gives "FS".
    std::sort(flags.begin(), flags.end());
    return flags;
}

std::string WithFlag(std::string_view FileName, char Flag)
{
    std::string flags = FlagsOf(FileName);
    // A flag already present is not added again. Adding 'R' to "FS" gives "FRS", and a name with
    // no ":2," gains ":2,R".
    if (flags.find(Flag) == std::string::npos) {
        flags += Flag;
        std::sort(flags.begin(), flags.end());
    }
    return std::string(UniquePart(FileName)) + ":2," + flags;
}

long OurWriterPid(std::string_view FileName)
{
    // "<seconds>.M<usec>P<pid>Q<counter>Tovik.<host>"
    const auto mark = FileName.find(kOurMark);
    const auto p = FileName.find('P');
    const auto q = FileName.find('Q', p == std::string_view::npos ? 0 : p);
    if (mark == std::string_view::npos || p == std::string_view::npos || q == std::string_view::npos || q > mark)
        return 0;
    long pid = 0;
    // Only a pid that fills everything between 'P' and 'Q' counts; anything else gives 0.
    const auto [end, error] = std::from_chars(FileName.data() + p + 1, FileName.data() + q, pid);
    return error == std::errc() && end == FileName.data() + q ? pid : 0;
}

}  // namespace mailbox
