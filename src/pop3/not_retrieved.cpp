/*
 * Builds the single error line shared by every message a run leaves unretrieved: a reason, then
 * the count.
 */
#include "pop3/not_retrieved.h"

namespace {
std::string LeftText(const char* why, std::int64_t messagesLeft)
{
    // "message" is used only for exactly one; LeftText("Not Saved", 0) gives "Not Saved (0
    // messages not retrieved)".
    return std::string(why) + " (" + std::to_string(messagesLeft) + (messagesLeft == 1 ? " message" : " messages") +
           " not retrieved)";
}
}  // namespace

std::string NotRetrievedText(std::int64_t messagesLeft) { return LeftText("Not Connected", messagesLeft); }

std::string NotListedText(std::int64_t messagesLeft) { return LeftText("Not Listed", messagesLeft); }

std::string NotSavedText(std::int64_t messagesLeft) { return LeftText("Not Saved", messagesLeft); }
