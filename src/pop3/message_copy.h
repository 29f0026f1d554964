#pragma once
// The saved copy of a message that is about to be deleted on the server.

#include "pop3/mail_message.h"
#include "pop3/part_files.h"

#include <memory>
#include <string>

// A copy written whole and synced under a hidden scratch name, waiting to be
// renamed into place. Dropped unrenamed, the scratch file is removed.
class TMessageCopy {
public:
    TMessageCopy(std::string Dir, int MessageNumber, std::string ScratchPath);
    // Renames the copy to "Message" + n + ".eml", or the next free name; it
    // never replaces an existing file. Returns the name without directory.
    // The directory itself is not synced. EFileError on failure.
    std::string Commit();

private:
    std::string dir_;
    int messageNumber_;
    std::string scratchPath_;
    std::unique_ptr<TPendingFile> pending_;
};

// Writes the message as received (its Header and RawLines, whose
// byte-stuffing the capture undid, CR LF line ends) to a scratch file in Dir
// and syncs it. EFileError when the copy cannot be made durable.
TMessageCopy WriteMessageCopy(const std::string& Dir, int MessageNumber, const TMailMessage& Message);

// The copy made in one step: written, synced, renamed into place and its
// directory synced, so it exists whole or not at all. Returns the file name
// without directory.
std::string SaveMessageCopy(const std::string& Dir, int MessageNumber, const TMailMessage& Message);

// The failure of a copy as the message's failure says it.
std::string CopyFailureText(int MessageNumber, const std::string& Reason);
