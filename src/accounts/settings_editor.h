#pragma once
// Changing tovik.ini from the program while keeping the file the user wrote:
// every line, section, key and comment that is not edited stays byte for
// byte as it was, in the encoding the file was read in (see settings_text.h).
// Names match as the settings reader matches them (ASCII letter case
// ignored; only the first section of a name counts).

#include "accounts/settings_text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class TSettingsEditor {
public:
    // Reads the file as it is: every line, section, key and comment kept. A
    // missing file gives an empty editor whose file will be UTF-8.
    // Exception (EFileError) when the file is there but cannot be read.
    static TSettingsEditor Load(const std::string& Path);

    // Values are internal text (Shift-JIS), as the settings reader returns
    // them (though not cut to the reader's 254 bytes). Nothing for a missing
    // key, section, or a key above the first section heading.
    std::optional<std::string> Value(const std::string& Section, const std::string& Key) const;

    // Changes the key in place (same line, same line end), or appends it
    // after the last key of its section, or appends the section at the end.
    // Line breaks in Value become blanks; a value the reader would trim or
    // unquote is written in double quotes so that it reads back the same.
    void SetValue(const std::string& Section, const std::string& Key, const std::string& Value);
    // Every line of the key in the section (a later duplicate would show
    // once the first is gone).
    void RemoveKey(const std::string& Section, const std::string& Key);
    // Every section of that name, from its heading to the next heading.
    void RemoveSection(const std::string& Section);
    // Section names in file order, each once, in its first spelling.
    std::vector<std::string> Sections() const;

    // Writes in the encoding the file was read in (a new file: UTF-8),
    // atomically, mode 0600. Exception (EFileError) on failure; the old file
    // is then untouched.
    void Save(const std::string& Path) const;

    TSettingsEncoding Encoding() const { return encoding_; }

private:
    struct Line {
        std::string bytes;  // as in the file, line end included
        std::string text;   // internal text, without the line end
    };

    std::vector<Line> lines_;
    TSettingsEncoding encoding_ = TSettingsEncoding::Utf8;
    std::string lineEnd_ = "\n";  // the file's own, for added lines

    Line MakeLine(const std::string& text) const;
    std::optional<std::size_t> FindSection(const std::string& Section) const;
    std::size_t SectionEnd(std::size_t heading) const;
    std::optional<std::size_t> FindKey(std::size_t heading, const std::string& Key) const;
    void Insert(std::size_t at, const std::string& text);
};
