/*
 * Keeps an ini file as a list of lines so that edits touch only the lines they change. Each line
 * holds its bytes as read and its text as internal Shift-JIS. Load splits the file and fixes the
 * encoding and the line end used for added lines. Value, SetValue and the removals find sections
 * and keys by parsing each line's internal text. Save joins the stored bytes back and restores the
 * byte order mark that Load took off. Since Insert and the in-place change depend on lines_,
 * encoding_ and lineEnd_, an editor should come from Load before it is edited.
 */
#include "accounts/settings_editor.h"

#include "platform/atomic_file.h"
#include "platform/private_profile.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>

namespace {

// Only space and tab count as blanks here; other whitespace does not cause a value to be quoted.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Returns "\r\n", "\n" or nothing; a final line without a newline has no end, and a lone "\r" is
// not taken as one.
std::string_view LineEnd(std::string_view bytes)
{
    if (bytes.ends_with("\r\n"))
        return bytes.substr(bytes.size() - 2);
    if (bytes.ends_with("\n"))
        return bytes.substr(bytes.size() - 1);
    return {};
}

std::string WithoutLineEnd(std::string_view bytes)
{
    return std::string(bytes.substr(0, bytes.size() - LineEnd(bytes).size()));
}

// The value as written after '=': the reader trims blanks and takes off one
// pair of quotes, so such a value goes in quotes of its own.
std::string Written(std::string value)
{
    for (char& c : value)
        if (c == '\r' || c == '\n')
            c = ' ';
    const bool trimmed = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    // Examples: " a" becomes "\" a\"" because the reader would trim it, and 'x' in single quotes
    // gets double quotes around it so one pair survives unquoting; "a b" and a lone quote
    // character stay as they are.
    return trimmed || quoted ? '"' + value + '"' : value;
}

TProfileLine::Kind KindOf(const std::string& text)
{
    return ParseProfileLine(text).kind;
}

}  // namespace

TSettingsEditor TSettingsEditor::Load(const std::string& Path)
{
    TSettingsEditor editor;
    struct stat info {};
    // Only a missing path gives the empty UTF-8 editor; any other lstat failure falls through to
    // ReadSettingsBytes, which throws EFileError if it cannot open the file.
    if (::lstat(Path.c_str(), &info) != 0 && errno == ENOENT)
        return editor;
    const std::string content = ReadSettingsBytes(Path);
    std::string_view bytes = content;
    // The encoding is decided once for the whole file, and every line is decoded with it.
    editor.encoding_ = DetectSettingsEncoding(bytes);
    if (editor.encoding_ == TSettingsEncoding::Utf8Bom)
        bytes.remove_prefix(kUtf8Bom.size());
    bool endKnown = false;
    // Each piece runs up to and including its '\n'; for example "a\r\nb" gives "a\r\n" and "b",
    // the last one without an end.
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const std::string_view raw = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
        bytes.remove_prefix(raw.size());
        std::optional<TSettingsTextProblem> problem;
        // The problem report is dropped: the editor keeps the original bytes and does not warn.
        editor.lines_.push_back({std::string(raw), SettingsToInternal(WithoutLineEnd(raw), editor.encoding_, problem)});
        // The first line that has an end sets lineEnd_ for added lines; a file with no newline
        // keeps the default "\n".
        if (!endKnown && !LineEnd(raw).empty()) {
            editor.lineEnd_ = std::string(LineEnd(raw));
            endKnown = true;
        }
    }
    return editor;
}

// Only the first section of the name and the first matching key in it are read, because
// FindSection and FindKey stop at the first match.
std::optional<std::string> TSettingsEditor::Value(const std::string& Section, const std::string& Key) const
{
    const auto heading = FindSection(Section);
    if (!heading)
        return std::nullopt;
    const auto at = FindKey(*heading, Key);
    if (!at)
        return std::nullopt;
    return std::string(ParseProfileLine(lines_[*at].text).value);
}

void TSettingsEditor::SetValue(const std::string& Section, const std::string& Key, const std::string& Value)
{
    const std::string value = Written(Value);
    const auto heading = FindSection(Section);
    if (!heading) {
        // A blank line before a new section, unless the file already ends with one.
        if (!lines_.empty() && KindOf(lines_.back().text) != TProfileLine::Kind::Other)
            Insert(lines_.size(), "");
        Insert(lines_.size(), "[" + Section + "]");
        Insert(lines_.size(), Key + "=" + value);
        return;
    }
    // Only the key's own line is rewritten; every other line keeps its bytes.
    if (const auto at = FindKey(*heading, Key)) {
        // Everything up to '=' stays as written; '=' is never part of a
        // double-byte character in either encoding.
        Line& line = lines_[*at];
        const std::string_view end = LineEnd(line.bytes);
        const std::string before = WithoutLineEnd(line.bytes);
        const auto eq = before.find('=');
        // The key's own spelling and spacing before '=' are kept, but any blanks after '=' are
        // dropped: "Port = 110\r\n" set to 995 becomes "Port =995\r\n". A matched line without '='
        // gets one appended.
        const std::string head = eq == std::string::npos ? before + "=" : before.substr(0, eq + 1);
        // text must change in step with bytes, because later lookups parse text, not bytes.
        const std::string text = line.text.substr(0, line.text.find('=')) + "=" + value;
        // Only the new value is encoded; the head is reused as raw file bytes, and the original
        // line end is put back.
        line.bytes = head + InternalToSettings(value, encoding_) + std::string(end);
        line.text = text;
        return;
    }
    // After the section's last heading or key line: comments and blank lines
    // that follow it are likely about the next section.
    std::size_t last = *heading;
    // If the section has no entries, last stays at the heading and the key goes right below it.
    const std::size_t end = SectionEnd(*heading);
    for (std::size_t i = *heading + 1; i < end; ++i)
        if (KindOf(lines_[i].text) == TProfileLine::Kind::Entry)
            last = i;
    Insert(last + 1, Key + "=" + value);
}

void TSettingsEditor::RemoveKey(const std::string& Section, const std::string& Key)
{
    const auto heading = FindSection(Section);
    if (!heading)
        return;
    // Each erase shifts the later lines, so FindKey searches again from the heading until no
    // duplicate is left.
    while (const auto at = FindKey(*heading, Key))
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
}

void TSettingsEditor::RemoveSection(const std::string& Section)
{
    // Each pass removes one section with the name, up to the next heading, including any comments
    // just above that heading.
    while (const auto heading = FindSection(Section))
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*heading),
                     lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(*heading)));
}

std::vector<std::string> TSettingsEditor::Sections() const
{
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        const TProfileLine parsed = ParseProfileLine(line.text);
        // Headings with an empty name are skipped, and later spellings of a name already seen are
        // dropped by the loop below.
        if (parsed.kind != TProfileLine::Kind::Heading || parsed.name.empty())
            continue;
        bool known = false;
        for (const std::string& name : names)
            known = known || SameProfileName(name, parsed.name);
        if (!known)
            names.emplace_back(parsed.name);
    }
    return names;
}

void TSettingsEditor::Save(const std::string& Path) const
{
    std::string bytes;
    // Load stripped the mark from the stored lines, so it is written back here only.
    if (encoding_ == TSettingsEncoding::Utf8Bom)
        bytes += kUtf8Bom;
    for (const Line& line : lines_)
        bytes += line.bytes;
    ReplaceFileAtomically(Path, bytes);
}

TSettingsEditor::Line TSettingsEditor::MakeLine(const std::string& text) const
{
    // Added lines are encoded for the file and end with the file's own line end.
    return {InternalToSettings(text, encoding_) + lineEnd_, text};
}

std::optional<std::size_t> TSettingsEditor::FindSection(const std::string& Section) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const TProfileLine parsed = ParseProfileLine(lines_[i].text);
        if (parsed.kind == TProfileLine::Kind::Heading && !parsed.name.empty() &&
            SameProfileName(parsed.name, Section))
            return i;
    }
    return std::nullopt;
}

// The end is the index of the next heading, or the line count when the section is last.
std::size_t TSettingsEditor::SectionEnd(std::size_t heading) const
{
    for (std::size_t i = heading + 1; i < lines_.size(); ++i)
        if (KindOf(lines_[i].text) == TProfileLine::Kind::Heading)
            return i;
    return lines_.size();
}

std::optional<std::size_t> TSettingsEditor::FindKey(std::size_t heading, const std::string& Key) const
{
    const std::size_t end = SectionEnd(heading);
    for (std::size_t i = heading + 1; i < end; ++i) {
        const TProfileLine parsed = ParseProfileLine(lines_[i].text);
        if (parsed.kind == TProfileLine::Kind::Entry && SameProfileName(parsed.name, Key))
            return i;
    }
    return std::nullopt;
}

void TSettingsEditor::Insert(std::size_t at, const std::string& text)
{
    // The line before gets an end of its own if the file ended without one.
    if (at > 0 && LineEnd(lines_[at - 1].bytes).empty())
        lines_[at - 1].bytes += lineEnd_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(text));
}
