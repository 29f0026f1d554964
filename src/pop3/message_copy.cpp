/*
 * Writes a retrieved message's header and body lines, each ended by CR LF, to a scratch file in
 * the target directory and syncs it before it is ever given its final name. WriteMessageCopy
 * returns a TMessageCopy whose TPendingFile owns the scratch file until Commit renames it to a
 * free "MessageN.eml" name and calls Keep. SaveMessageCopy runs both steps and then syncs the
 * directory. Each failure is rethrown as EFileError whose text names the message and says that it
 * was not deleted.
 */
#include "pop3/message_copy.h"

#include "platform/exception.h"
#include "pop3/attachment_names.h"

#include <cerrno>

#include <unistd.h>

namespace {

std::string CopyName(int MessageNumber) { return "Message" + std::to_string(MessageNumber) + ".eml"; }

// Lines are kept as sent, byte-stuffing already undone at capture.
template <typename LineList>
void WriteLines(TFdOutBuf& out, const LineList& Lines)
{
    for (const std::string_view line : Lines) {
        out.Write(line);
        out.Write("\r\n");
    }
}

TMessageCopy Write(const std::string& Dir, int MessageNumber, const TMailMessage& Message)
{
    std::string scratchPath;
    TFd file = CreateScratchFile(Dir, CopyName(MessageNumber), scratchPath);
    TMessageCopy copy(Dir, MessageNumber, scratchPath);  // removes the scratch file on failure

    TFdOutBuf out(file.Get(), scratchPath);
    WriteLines(out, Message.Header);
    WriteLines(out, Message.RawLines);
    out.Finish();
    // The data is synced before the rename, so the final name never points at a file whose
    // contents are not yet on disk.
    if (::fsync(file.Get()) != 0)
        throw EFileError(FileErrorText("Cannot write file", scratchPath, errno));
    file.Close(scratchPath);
    return copy;
}

}  // namespace

std::string CopyFailureText(int MessageNumber, const std::string& Reason)
{
    return "Cannot save a copy of message " + std::to_string(MessageNumber) + ", so it was not deleted: " + Reason;
}

TMessageCopy::TMessageCopy(std::string Dir, int MessageNumber, std::string ScratchPath)
    : dir_(std::move(Dir)),
      messageNumber_(MessageNumber),
      scratchPath_(std::move(ScratchPath)),
      pending_(std::make_unique<TPendingFile>(scratchPath_))
{
}

std::string TMessageCopy::Commit()
{
    try {
        for (;;) {
            // A fresh free name is looked up on each pass, because a name found free can be taken
            // before the rename. The loop ends only on success or on an errno other than EEXIST.
            const std::string freeName = FreeFileName(dir_, CopyName(messageNumber_));
            if (RenameNoReplace(scratchPath_, dir_ + freeName)) {
                pending_->Keep();
                return freeName;
            }
            if (errno != EEXIST)  // EEXIST: the name was taken meanwhile; try the next one
                throw EFileError(FileErrorText("Cannot rename file", scratchPath_, errno));
        }
    } catch (const Exception& error) {
        throw EFileError(CopyFailureText(messageNumber_, error.Message()));
    }
}

TMessageCopy WriteMessageCopy(const std::string& Dir, int MessageNumber, const TMailMessage& Message)
{
    try {
        return Write(Dir, MessageNumber, Message);
    } catch (const Exception& error) {
        throw EFileError(CopyFailureText(MessageNumber, error.Message()));
    }
}

std::string SaveMessageCopy(const std::string& Dir, int MessageNumber, const TMailMessage& Message)
{
    TMessageCopy copy = WriteMessageCopy(Dir, MessageNumber, Message);
    const std::string name = copy.Commit();
    // The directory entry made by the rename is only durable once the directory is synced; Commit
    // leaves that step to this function.
    if (!SyncDirectory(Dir))
        throw EFileError(CopyFailureText(
            MessageNumber, FileErrorText("Cannot write directory", Dir.empty() ? "." : Dir, errno)));
    return name;
}
