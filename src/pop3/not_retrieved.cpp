#include "pop3/not_retrieved.h"

std::string NotRetrievedText(std::int64_t messagesLeft)
{
    return "Not Connected (" + std::to_string(messagesLeft) + (messagesLeft == 1 ? " message" : " messages") +
           " not retrieved)";
}
