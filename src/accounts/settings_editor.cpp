#include "accounts/settings_editor.h"

#include "platform/exception.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<std::string_view> Heading(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const auto close = line.find(']');
    return Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

std::optional<std::string_view> KeyOf(std::string_view line)
{
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[')
        return std::nullopt;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(0, equals));
}

std::string Unquoted(std::string_view value)
{
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

[[noreturn]] void Fail(const std::string& what, const std::string& path)
{
    throw EFileError(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

TSettingsEditor TSettingsEditor::Load(const std::string& Path)
{
    TSettingsEditor editor;
    std::ifstream in(Path, std::ios::binary);
    if (!in) {
        if (!std::filesystem::exists(Path))
            return editor;
        Fail("cannot read", Path);
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    if (bytes.find("\r\n") != std::string::npos)
        editor.lineEnd_ = "\r\n";
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        editor.lines_.push_back(std::move(line));
        start = end + 1;
    }
    return editor;
}

std::optional<std::string> TSettingsEditor::Value(const std::string& Section, const std::string& Key) const
{
    bool inSection = false;
    for (const std::string& line : lines_) {
        if (const auto heading = Heading(line)) {
            inSection = SameName(*heading, Section);
            continue;
        }
        if (inSection)
            if (const auto key = KeyOf(line); key && SameName(*key, Key))
                return Unquoted(std::string_view(line).substr(line.find('=') + 1));
    }
    return std::nullopt;
}

void TSettingsEditor::SetValue(const std::string& Section, const std::string& Key, const std::string& Value)
{
    bool inSection = false;
    std::optional<std::size_t> sectionEnd;  // after the section's last key line
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (const auto heading = Heading(lines_[i])) {
            if (inSection)
                break;
            inSection = SameName(*heading, Section);
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (const auto key = KeyOf(lines_[i])) {
            if (SameName(*key, Key)) {
                lines_[i] = lines_[i].substr(0, lines_[i].find('=') + 1) + Value;
                return;
            }
            sectionEnd = i + 1;
        }
    }
    if (sectionEnd) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), Key + "=" + Value);
        return;
    }
    if (!lines_.empty() && !Trim(lines_.back()).empty())
        lines_.emplace_back();
    lines_.push_back("[" + Section + "]");
    lines_.push_back(Key + "=" + Value);
}

void TSettingsEditor::RemoveKey(const std::string& Section, const std::string& Key)
{
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (const auto heading = Heading(lines_[i])) {
            inSection = SameName(*heading, Section);
            continue;
        }
        if (inSection)
            if (const auto key = KeyOf(lines_[i]); key && SameName(*key, Key))
                lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i--));
    }
}

void TSettingsEditor::RemoveSection(const std::string& Section)
{
    std::vector<std::string> kept;
    bool inSection = false;
    for (std::string& line : lines_) {
        if (const auto heading = Heading(line))
            inSection = SameName(*heading, Section);
        if (!inSection)
            kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
}

std::vector<std::string> TSettingsEditor::Sections() const
{
    std::vector<std::string> names;
    for (const std::string& line : lines_)
        if (const auto heading = Heading(line))
            names.emplace_back(*heading);
    return names;
}

void TSettingsEditor::Save(const std::string& Path) const
{
    std::string text;
    for (const std::string& line : lines_)
        text += line + lineEnd_;
    const std::filesystem::path target(Path);
    const std::string temp = Path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        Fail("cannot create", temp);
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            Fail("cannot write", temp);
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        Fail("cannot write", temp);
    }
    if (::rename(temp.c_str(), Path.c_str()) != 0) {
        ::unlink(temp.c_str());
        Fail("cannot replace", Path);
    }
    const std::string dir = target.parent_path().empty() ? "." : target.parent_path().string();
    if (const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}
