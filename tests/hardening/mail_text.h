#pragma once
// Building test mail and finding the deliveries retrieval made.

#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// The lines joined, each followed by CR LF.
std::string CrLf(const Lines& lines);

// A message (CR LF lines) as RETR delivers it: "+OK", the lines with a dot
// doubled where one leads, and the terminating line.
std::string RetrReply(const std::string& message);

// A multipart/mixed message with the given boundary: a header, a preamble
// line, then each part (its header lines, an empty line, its body lines)
// after a delimiter line, and the closing delimiter.
struct MimePart {
    Lines header;
    Lines body;
};
std::string MultipartMessage(const std::string& boundary, const std::vector<MimePart>& parts,
                             const Lines& extraHeader = {});

// The messages delivered into the Maildir at maildir ("new/<name>" or
// "cur/<name>"). What is still in tmp/ does not count.
Lines SavedCopies(const std::string& maildir);

// The delivery in the Maildir whose bytes are exactly message (CR LF made
// LF), in new/ or cur/, or written ahead and synced in tmp/; "" when none is.
std::string FindSavedCopy(const std::string& maildir, const std::string& message);

// The whole file, or "" when it cannot be read.
std::string FileBytes(const std::string& path);
