#pragma once
// Edits tovik.ini in place: values are set, added or removed line by line,
// and every other line (keys, sections, comments, blank lines) is written back
// exactly as it was read.

#include <optional>
#include <string>
#include <vector>

class TSettingsEditor {
public:
    // A missing file gives an empty editor. Throws Exception when unreadable.
    static TSettingsEditor Load(const std::string& Path);
    // The key's value (internal text: Shift-JIS), first match, names without
    // regard to ASCII case; nothing when the key is missing.
    std::optional<std::string> Value(const std::string& Section, const std::string& Key) const;
    // In place, or appended to its section, or in a new section at the end.
    void SetValue(const std::string& Section, const std::string& Key, const std::string& Value);
    void RemoveKey(const std::string& Section, const std::string& Key);
    void RemoveSection(const std::string& Section);
    std::vector<std::string> Sections() const;
    // Temporary file, fsync, rename, directory fsync; mode 0600. Throws
    // Exception on failure, leaving the old file as it was.
    void Save(const std::string& Path) const;

private:
    std::vector<std::string> lines_;  // without their line ends
    std::string lineEnd_ = "\n";
};
