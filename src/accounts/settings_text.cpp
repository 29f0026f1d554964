/*
 * Turns settings-file bytes into internal Shift-JIS text and back. DetectSettingsEncoding picks
 * one encoding for the whole file. SettingsToInternal converts a line and reports what did not
 * survive, and DecodeSettingsText applies it to each line, collecting warnings by line number.
 * InternalToSettings goes the other way for writing. ReadSettingsBytes loads the raw file that
 * these functions work on.
 */
#include "accounts/settings_text.h"

#include "platform/exception.h"
#include "platform/utf8.h"
#include "platform/sjis.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool HasHighBytes(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

bool IsComment(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == ';';
}

}  // namespace

TSettingsEncoding DetectSettingsEncoding(std::string_view Bytes)
{
    if (Bytes.starts_with(kUtf8Bom))
        return TSettingsEncoding::Utf8Bom;
    return IsValidUtf8(Bytes) ? TSettingsEncoding::Utf8 : TSettingsEncoding::ShiftJis;
}

std::string SettingsToInternal(std::string_view Text, TSettingsEncoding Encoding,
                               std::optional<TSettingsTextProblem>& Problem)
{
    const std::string bytes(Text);
    // The converters set replaced when they had to substitute a character; it decides which
    // problem, if any, is reported.
    bool replaced = false;
    Problem.reset();
    if (Encoding == TSettingsEncoding::ShiftJis) {
        // The internal text is the bytes; a UTF-8 line is named as such
        // whether or not its bytes also make (wrong) Shift-JIS.
        if (HasHighBytes(bytes) && IsValidUtf8(bytes)) {
            Problem = TSettingsTextProblem::Utf8InShiftJis;
            return bytes;
        }
        // The converted result is discarded; the call is made only to learn whether the Shift-JIS
        // bytes decode, and the bytes themselves are returned as the internal text.
        SjisToUtf8(bytes, replaced);
        if (replaced)
            Problem = TSettingsTextProblem::Undecodable;
        return bytes;
    }
    // wellFormed separates valid UTF-8 characters that Shift-JIS lacks from bytes that were never
    // valid UTF-8.
    const bool wellFormed = IsValidUtf8(bytes);
    std::string internal = Utf8ToSjis(bytes, replaced);
    if (replaced)
        Problem = wellFormed ? TSettingsTextProblem::NotInShiftJis : TSettingsTextProblem::Undecodable;
    return internal;
}

std::string InternalToSettings(const std::string& Text, TSettingsEncoding Encoding)
{
    // A Shift-JIS file takes internal text as it is; the UTF-8 encodings both convert it, and Save
    // adds the mark separately.
    return Encoding == TSettingsEncoding::ShiftJis ? Text : SjisToUtf8(Text);
}

TSettingsText DecodeSettingsText(std::string_view Bytes)
{
    TSettingsText result;
    result.encoding = DetectSettingsEncoding(Bytes);
    if (result.encoding == TSettingsEncoding::Utf8Bom)
        Bytes.remove_prefix(kUtf8Bom.size());
    result.text.reserve(Bytes.size());
    int number = 0;
    while (!Bytes.empty()) {
        // Counting starts at 1 and counts every line, skipped ASCII lines included, so warnings
        // match the file's line numbers.
        ++number;
        const auto end = Bytes.find('\n');
        const std::string_view line = Bytes.substr(0, end == std::string_view::npos ? Bytes.size() : end + 1);
        Bytes.remove_prefix(line.size());
        // A line without high bytes is copied unchanged and gives no warning.
        if (!HasHighBytes(line)) {
            result.text += line;  // the same in every encoding
            continue;
        }
        std::optional<TSettingsTextProblem> problem;
        result.text += SettingsToInternal(line, result.encoding, problem);
        // A comment is read by no one: what it holds needs no warning.
        if (problem && !IsComment(line))
            result.warnings.push_back({number, *problem});
    }
    return result;
}

std::string ReadSettingsBytes(const std::string& Path)
{
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFileError("Cannot open " + Path + ": " + std::strerror(errno));
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // errno is saved before close, which may change it.
            const int error = errno;
            ::close(fd);
            throw EFileError("Cannot read " + Path + ": " + std::strerror(error));
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}
