// The multipart walk and the part copy: the first part becomes the message
// text, every later part a file in the attachment directory.

#include "mime/delimiter_line.h"
#include "mime/transfer_encoding.h"
#include "platform/exception.h"
#include "pop3/attachment_names.h"
#include "pop3/header_text.h"
#include "pop3/part_files.h"
#include "pop3/pop3_client.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

#include <unistd.h>

namespace {

// Makes a finished part file whole on disk before it is named.
using TFileSync = std::function<void(const TFd&, const std::string&)>;

// Transfer-encoding names are compared without letter case (RFC 2045).
bool IsUuencoded(const std::string& TransferEncoding) { return Contains(AsciiLower(TransferEncoding), "x-uuencode"); }

bool IsQuotedPrintable(const std::string& TransferEncoding)
{
    return Contains(AsciiLower(TransferEncoding), "quoted-printable");
}

bool IsDecoded(const std::string& TransferEncoding)
{
    return Contains(AsciiLower(TransferEncoding), "base64") || IsUuencoded(TransferEncoding) ||
           IsQuotedPrintable(TransferEncoding);
}

// A part's text goes to its temporary file in blocks of this size, each
// decoded as it is written; the window turns between blocks. Small beside a
// message, so that a copy costs little memory on top of it.
constexpr std::size_t kCopyBlockSize = 256 * 1024;

// The decoded file of a part, written while the part is copied: under a
// hidden name, renamed into place once whole, removed when it is not.
class TDecodedFile {
public:
    // Method: base64 or uuencode; nothing: quoted-printable.
    TDecodedFile(const std::string& Dir, std::optional<TUUMethod> Method)
        : output_(CreateScratchFile(Dir, path_)), pending_(path_), outBuf_(output_.Get(), path_), out_(&outBuf_)
    {
        if (Method)
            decoder_.emplace(*Method, out_);
    }

    // Text is whole lines, so a quoted-printable soft line break never
    // falls between two calls.
    void Feed(std::string_view Text)
    {
        if (decoder_)
            decoder_->Feed(Text);
        else
            outBuf_.Write(mime::DecodeQuotedPrintable(Text));
    }

    // Ends the decoding and renames the file to Name in Dir, or to the next
    // free name when that is taken; returns the name.
    std::string Keep(const std::string& Dir, const std::string& Name, const TFileSync& Sync)
    {
        if (decoder_)
            decoder_->Finish();
        outBuf_.Finish();
        Sync(output_, path_);
        output_.Close(path_);
        const std::optional<std::string> kept = RenameToFreeName(path_, Dir, Name);
        if (!kept)
            throw EFileError(FileErrorText("Cannot create file", Dir + Name, errno));
        pending_.Keep();
        return *kept;
    }

private:
    std::string path_;
    TFd output_;
    TPendingFile pending_;
    TFdOutBuf outBuf_;
    std::ostream out_;
    std::optional<TUUBlockDecoder> decoder_;
};

}  // namespace

int LastPos(const std::string& SubStr, const std::string& S)
{
    if (SubStr.empty())
        return 0;
    std::size_t last = std::string::npos;
    for (std::size_t at = S.find(SubStr); at != std::string::npos; at = S.find(SubStr, at + SubStr.size()))
        last = at;
    return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
}

void TPop3Client::ParseMultipart()
{
    TMailMessage& message = MailMessage();
    TMailMessage scratch;  // takes the boundaries of nested parts, which are never used

    // The preamble, up to and including the first delimiter line.
    for (;;) {
        if (LineCursor >= message.RawLines.Count()) {
            // No delimiter line at all: the body is the message text.
            message.Body = message.RawLines;
            return;
        }
        const std::string_view line = message.RawLines[LineCursor];
        ++LineCursor;
        if (mime::DelimiterOf(line, message.Boundary) != mime::TDelimiter::None)
            break;
    }

    bool closing = false;
    do {
        // Each part is named and decoded by its own header alone.
        TransferEncoding.clear();
        PartFileName.clear();
        ReadHeaderLines(true, scratch);
        closing = ExtractPart(message);
        // A message of thousands of parts must not freeze the window.
        Breathe();  // EDeletedDuringWait if a handler deleted this client
    } while (LineCursor < message.RawLines.Count() && !closing);
}

bool TPop3Client::ExtractPart(TMailMessage& Message)
{
    TMailMessage& message = MailMessage();
    const TLineBuffer& lines = message.RawLines;
    const std::string& dir = AttachFilePath();
    const bool toFile = PartMode == pmFile;

    // The part as it came is written under a scratch name and becomes
    // TempN.mme (or, not decoded, the part's own file) only once whole, so
    // that a run killed meanwhile leaves nothing under a name of its own.
    TFd temp;
    std::string tempPath;
    std::optional<TPendingFile> pendingTemp;
    std::optional<TFdOutBuf> tempOut;
    int tempNumber = 0;
    if (toFile) {
        tempNumber = ++TempFileCount;
        temp = CreateScratchFile(dir, tempPath);
        pendingTemp.emplace(tempPath);
        tempOut.emplace(temp.Get(), tempPath);
    }
    // The part as it came, under its TempN.mme name (made ahead of a turn:
    // removed if that turn never comes).
    const auto keepAsTemp = [&] {
        temp.Close(tempPath);
        const std::string path = RenameToTempName(tempPath, dir, tempNumber);
        pendingTemp->Keep();
        if (filesAhead_ != nullptr)
            filesAhead_->Add(path);
    };
    StatusMessage(1, "Extracting file");
    if (LineCursor >= lines.Count()) {
        if (toFile)
            keepAsTemp();  // stays, empty
        return false;
    }

    std::optional<TDecodedFile> decoded;
    if (toFile && IsDecoded(TransferEncoding)) {
        std::optional<TUUMethod> method;
        if (!IsQuotedPrintable(TransferEncoding)) {
            TUUProcessor& codec = UUProcessor();
            codec.Method = IsUuencoded(TransferEncoding) ? uuCode : uuMime;
            method = codec.Method;
        }
        StatusMessage(1, "Decoding file");
        decoded.emplace(dir, method);
    }

    // The part goes to its file in blocks, each decoded as it is written.
    std::string block;  // grows with the part up to one block; most parts are small
    const auto writeBlock = [&] {
        tempOut->Write(block);
        if (decoded)
            decoded->Feed(block);
        block.clear();
    };

    bool closing = false;
    for (;;) {
        const std::string_view line = lines[LineCursor];
        ++LineCursor;
        if (const mime::TDelimiter delimiter = mime::DelimiterOf(line, Message.Boundary);
            delimiter != mime::TDelimiter::None) {
            closing = delimiter == mime::TDelimiter::Close;
            break;
        }
        if (toFile) {
            if (!block.empty() && block.size() + line.size() + 2 > kCopyBlockSize) {
                writeBlock();
                Breathe();  // a part of many megabytes must not freeze the window
            }
            block.append(line).append("\r\n");
        } else {
            message.Body.Add(line);
        }
        ++BytesRecvd;
        Raise(OnPacketRecvd, this);
        if (LineCursor >= lines.Count())
            break;  // a truncated part ends with the lines
    }

    if (toFile) {
        writeBlock();
        tempOut->Finish();
        // A message about to be deleted on the server must leave its files
        // whole on disk first (synced beside the mailbox's writes, so the
        // window goes on); the folder is synced with its delivery before DELE.
        const TFileSync syncBeforeDelete = [this](const TFd& File, const std::string& Path) {
            if (DeleteOnRead && !delivery_.SyncBeside([&File] { return ::fsync(File.Get()) == 0; }))
                throw EFileError(FileErrorText("Cannot write file", Path, errno));
        };
        if (tempOut->Written() == 0) {
            keepAsTemp();
        } else {
            // The name comes from mail: never let it leave the directory. A
            // name taken, also by another run at the same moment, gets the
            // next free one: the rename itself refuses to replace.
            const std::string wanted = SafeAttachmentName(PartFileName);
            bool placed = true;  // the part's file is there under PartFileName
            if (decoded) {
                PartFileName = decoded->Keep(dir, wanted, syncBeforeDelete);
                keepAsTemp();
            } else {
                syncBeforeDelete(temp, tempPath);
                temp.Close(tempPath);
                if (std::optional<std::string> kept = RenameToFreeName(tempPath, dir, wanted)) {
                    PartFileName = std::move(*kept);
                    pendingTemp->Keep();
                } else {
                    PartFileName = wanted;
                    placed = false;
                    keepAsTemp();  // the part stays whole under its temporary name
                }
            }
            const std::string named = PartFileName;
            if (placed && filesAhead_ != nullptr)
                filesAhead_->Add(dir + named);
            try {
                Raise(OnDecodeStart, PartFileName);
            } catch (const EDeletedDuringWait&) {
                throw;  // this client is gone: touch nothing
            } catch (...) {
                if (placed)
                    ::unlink((dir + named).c_str());  // a part not named is not made
                throw;
            }
            // Only a name the handler changed needs cleaning again, and the
            // file renaming.
            if (PartFileName != named) {
                PartFileName = SafeAttachmentName(PartFileName);
                if (placed)
                    RenameAsHandlerSays(dir, named, PartFileName);
            }
            message.Body.Add("\r\nFile \"" + PartFileName + "\" extracted");
            message.Attachments.Add(PartFileName);
        }
    }

    PartMode = pmFile;
    return closing;
}
