/*
 * Classifies POP3 reply lines and builds the failure texts the client raises: the +OK test, DELE
 * refusal, RFC 2449 temporary login codes, refused STLS and TLS port mix-ups. Each function only
 * inspects a reply line or formats a message number into text; RaiseReply alone throws.
 */
#include "pop3/pop3_reply.h"

#include "platform/exception.h"
#include "platform/nth_word.h"

bool IsOkReply(const std::string& Reply)
{
    return NthWord(Reply, ' ', 1).find("+OK") != std::string::npos;
}

void RaiseReply(const std::string& Reply)
{
    throw Exception(Reply.empty() ? kConnectionClosedText : Reply);
}

bool DeleteRefused(const std::string& Reply)
{
    // Only an exact "-ERR" first field refuses; this is not the +OK test. No
    // reply at all is no confirmation either: the server hung up, and without
    // QUIT it deletes nothing.
    return Reply.empty() || NthWord(Reply, ' ', 1) == "-ERR";
}

std::string UnlistedMessageText(int MessageNumber)
{
    return "Message " + std::to_string(MessageNumber) + " is not in the server's list; it was not asked for";
}

std::string SizeMismatchText(int MessageNumber, std::uint64_t Received, std::uint64_t Announced)
{
    return "Message " + std::to_string(MessageNumber) + " came with " + std::to_string(Received) +
           " bytes where the server announced " + std::to_string(Announced) +
           "; it was not saved and stays on the server";
}

const char* TemporaryRefusalText(const std::string& Reply)
{
    // "-ERR [CODE] text": the code is the first thing after the status word.
    const std::size_t open = Reply.find_first_not_of(' ', Reply.find(' ') == std::string::npos ? Reply.size()
                                                                                                : Reply.find(' '));
    // open is the first non-blank after the first space, or npos when there is no space, since the
    // search then starts at size(); for "-ERR [IN-USE] busy" open is 5, at '['.
    if (IsOkReply(Reply) || open == std::string::npos || Reply[open] != '[')
        return nullptr;
    const std::size_t close = Reply.find(']', open);
    // For "[IN-USE]" close is 12, which is 7 past open; a code of more than 31 characters is not
    // read as a response code.
    if (close == std::string::npos || close - open > 32)
        return nullptr;
    std::string code = Reply.substr(open + 1, close - open - 1);
    // ASCII uppercasing, so "[in-use]" matches as well.
    for (char& c : code)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (code == "IN-USE")
        return kMailboxInUseText;
    if (code == "SYS/TEMP")
        return kServerTemporaryText;
    return nullptr;
}

std::string DeletingStoppedText(int MessageNumber)
{
    return "Message " + std::to_string(MessageNumber) +
           " was saved but stays on the server: a refused retrieval stopped deleting for this session";
}

std::string NotCheckedText(int MessageNumber)
{
    return "Message " + std::to_string(MessageNumber) +
           " was saved but stays on the server: it has the size of a message beside it, and the server would not "
           "show its header (TOP) to tell them apart";
}

std::string StlsRefusedText(const std::string& Reply)
{
    std::string said = Reply;
    // The line end is dropped so the server's words close the parentheses.
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    return std::string(kStlsRefusedStart) + " (" + said +
           "). Set ssl=pop3s and the server's POP3S port (995) if it offers one; otherwise its provider must "
           "enable STLS";
}

bool LooksLikeTlsRecord(std::string_view Bytes)
{
    // The second byte 0x03 is the major byte of the record's protocol version.
    return Bytes.size() >= 2 && (Bytes[0] == '\x15' || Bytes[0] == '\x16') && Bytes[1] == '\x03';
}
