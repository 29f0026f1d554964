#include "platform/iconv_converter.h"

#include <cerrno>

IconvConverter::IconvConverter(const char* To, const char* From, TBrokenUtf8 Broken)
    : cd_(iconv_open(To, From)), fromUtf8_(std::string_view(From) == "UTF-8"), broken_(Broken)
{
}

IconvConverter::~IconvConverter()
{
    if (Usable())
        iconv_close(cd_);
}

bool IconvConverter::AppendConverted(std::string_view Bytes, std::string& Out, std::string_view Replacement)
{
    bool clean = true;
    char buffer[1024];
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (!Bytes.empty()) {
        char* src = const_cast<char*>(Bytes.data());  // iconv's signature; it does not write
        std::size_t srcLeft = Bytes.size();
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
        const int error = errno;
        Out.append(buffer, sizeof buffer - dstLeft);
        Bytes.remove_prefix(Bytes.size() - srcLeft);
        if (rc != static_cast<std::size_t>(-1) || error == E2BIG)
            continue;
        // EILSEQ, or EINVAL for a sequence cut short at the end: one byte (one
        // UTF-8 character) is replaced, and the shift state starts afresh.
        clean = false;
        Out.append(Replacement);
        std::size_t skip = 1;
        if (fromUtf8_) {
            const std::size_t sequence = Utf8SequenceAt(Bytes);
            if (sequence != 0)
                skip = sequence;
            else if (broken_ == TBrokenUtf8::OneMarkPerStretch)
                skip = Utf8BrokenLength(Bytes);
        }
        Bytes.remove_prefix(skip);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    // Back to the initial state: a stateful charset may owe nothing more to
    // UTF-8, but the call keeps the converter ready for the next text.
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    Out.append(buffer, sizeof buffer - dstLeft);
    return clean;
}

bool IconvConverter::AppendExact(std::string_view Bytes, std::string& Out)
{
    const std::size_t before = Out.size();
    if (AppendConverted(Bytes, Out))
        return true;
    Out.resize(before);
    return false;
}
