/*
 * Builds test mail text: joins lines with CRLF, wraps a message as a POP3 RETR reply and assembles
 * a multipart/mixed message. It then inspects a mailbox directory for the delivered copies,
 * comparing them with the message after its CRs are removed.
 */
#include "mail_text.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::string CrLf(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append("\r\n");
    return text;
}

// Dot-stuffing doubles a '.' at the start of any line, where a line starts after each LF. For
// example, "a\r\n.b\r\n" becomes "a\r\n..b\r\n" followed by ".\r\n". The message should end in
// CRLF, or the terminator is appended to its last partial line.
std::string RetrReply(const std::string& message)
{
    std::string reply = "+OK message follows\r\n";
    reply.reserve(message.size() + message.size() / 64 + 32);
    bool lineStart = true;
    for (const char c : message) {
        if (lineStart && c == '.')
            reply += '.';
        reply += c;
        lineStart = c == '\n';
    }
    return reply + ".\r\n";
}

// The preamble is followed, for each part, by its delimiter, its header, a blank line and its
// body, and the message ends with the closing delimiter.
std::string MultipartMessage(const std::string& boundary, const std::vector<MimePart>& parts, const Lines& extraHeader)
{
    Lines lines = {"Subject: parts", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"" + boundary + "\""};
    lines.insert(lines.end(), extraHeader.begin(), extraHeader.end());
    lines.push_back("");
    lines.push_back("This is a multi-part message in MIME format.");
    std::string text = CrLf(lines);
    for (const MimePart& part : parts) {
        text += "--" + boundary + "\r\n";
        text += CrLf(part.header) + "\r\n";
        text += CrLf(part.body);
    }
    return text + "--" + boundary + "--\r\n";
}

// Names carry their "new/" or "cur/" prefix; a missing directory only sets error and adds nothing,
// and tmp is not listed.
Lines SavedCopies(const std::string& maildir)
{
    Lines names;
    for (const char* sub : {"new/", "cur/"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fs::path(maildir) / sub, error))
            if (entry.is_regular_file())
                names.push_back(sub + entry.path().filename().string());
    }
    return names;
}

// Copies are compared with LF line ends. The file size is checked before the whole file is read,
// tmp is searched too, and an empty string means no file matched.
std::string FindSavedCopy(const std::string& maildir, const std::string& message)
{
    std::string lf = message;
    std::erase(lf, '\r');
    for (const char* sub : {"new/", "cur/", "tmp/"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fs::path(maildir) / sub, error)) {
            std::error_code sizeError;
            if (entry.is_regular_file() && fs::file_size(entry.path(), sizeError) == lf.size() &&
                FileBytes(entry.path().string()) == lf)
                return sub + entry.path().filename().string();
        }
    }
    return "";
}

// A file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
