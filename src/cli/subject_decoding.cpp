/*
 * Decodes a Subject's encoded words with TZtConv, then trims leading spaces and tabs and trailing
 * spaces, tabs and line ends.
 */
#include "cli/subject_decoding.h"

#include "jconv/zt_conv.h"

std::string DecodedSubject(const std::string& rawSubject)
{
    const TZtConv conv;
    std::string text = conv.DecodeHeader(rawSubject);
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}
