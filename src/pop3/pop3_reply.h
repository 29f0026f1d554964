#pragma once
#include "platform/exception.h"

#include <cstdint>
#include <string>
#include <string_view>

// The +OK test every POP3 reply is judged by: the reply's first blank-separated
// field contains "+OK" (case-sensitive) anywhere in it.
bool IsOkReply(const std::string& Reply);

// What a refused command reports: the server's reply line as received, line
// end included. A server that hung up instead of answering sent no line; the
// failure then says so rather than showing an empty message.
inline constexpr char kConnectionClosedText[] = "Connection closed by the server";
[[noreturn]] void RaiseReply(const std::string& Reply);

// Whether a DELE reply leaves the message undeleted: "-ERR" as its first
// field, or no reply at all.
bool DeleteRefused(const std::string& Reply);

// The replies no longer line up with the commands sent (a line that is
// neither +OK nor -ERR, text no command asked for, a message announced with
// another's size): the session ended without QUIT.
inline constexpr char kOutOfStepText[] =
    "The server's replies no longer match the commands sent, so the connection was closed without deleting "
    "anything";
// The directory of the saved copies could not be synced before QUIT.
inline constexpr char kCopiesNotDurableText[] =
    "The saved copies could not be made durable, so the connection was closed without deleting anything";
// A message the server's LIST does not name is not asked for.
std::string UnlistedMessageText(int MessageNumber);
// A message whose text is far from the size the server announced.
std::string SizeMismatchText(int MessageNumber, std::uint64_t Received, std::uint64_t Announced);
// The server hung up before QUIT's reply: what it had marked was not deleted.
inline constexpr char kClosedBeforeQuitText[] =
    "The server closed the connection before QUIT, so the messages it had marked were not deleted";

// A refused login that is no wrong password, by its RFC 2449 response code:
// "[IN-USE]" (another session holds the mailbox) or "[SYS/TEMP]" (a passing
// fault of the server), both to be tried again later. The fixed text for it,
// or nullptr for any other reply; the server's own words are not passed on.
const char* TemporaryRefusalText(const std::string& Reply);
inline constexpr char kMailboxInUseText[] =
    "The server refused the login because another session is using the mailbox ([IN-USE]); try again later";
inline constexpr char kServerTemporaryText[] =
    "The server refused the login because of a temporary problem on its side ([SYS/TEMP]); try again later";

// A message retrieved after deleting stopped for the session (a RETR
// refused while deleting): saved, and left on the server.
std::string DeletingStoppedText(int MessageNumber);
// A message of a neighbour's size whose header the server would not show
// again (TOP refused): saved, and left on the server.
std::string NotCheckedText(int MessageNumber);
// The server said more after its reply to QUIT: the replies were out of step
// with the commands, so which of the marked messages were deleted is not known.
inline constexpr char kDeletionUncertainText[] =
    "The server sent more after its reply to QUIT, so its replies were out of step: whether the messages marked "
    "for deletion were deleted is not known";
class EDeletionUncertain : public Exception {
public:
    using Exception::Exception;
};

// Connecting: what a wrong port or a refused STLS means, and what to change.
// A plain connection that got a TLS record where the greeting should be.
inline constexpr char kTlsPortText[] =
    "The server answered with TLS, not with a POP3 greeting: this port speaks TLS from the first byte, so set "
    "ssl=pop3s for it";
// Appended to a failed TLS handshake that met a plain POP3 greeting.
inline constexpr char kPlainPortHint[] =
    "; the server sent a plain POP3 greeting, not TLS: this port speaks POP3 without TLS first, so set "
    "ssl=starttls for it, or use the server's POP3S port (995)";
// Appended to a time-out waiting for the greeting.
inline constexpr char kNoGreetingText[] = "; no greeting came";
inline constexpr char kSilentPortHint[] =
    "; no greeting came: a port that speaks TLS from the first byte (such as 995) waits in silence, so check the "
    "port, or set ssl=pop3s for it";
// The server's refusal of STLS, reply line and all; it starts so.
inline constexpr char kStlsRefusedStart[] = "TLS could not be started: the server refused STLS";
std::string StlsRefusedText(const std::string& Reply);
// Whether bytes begin like a TLS record (a handshake or an alert).
bool LooksLikeTlsRecord(std::string_view Bytes);
