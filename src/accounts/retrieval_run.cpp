#include "accounts/retrieval_run.h"

#include "platform/exception.h"
#include "pop3/not_retrieved.h"

#include <cstdint>

TRetrievalRunResult RunRetrieval(TPop3Client& client, const TRetrievalRunEvents& events)
{
    TRetrievalRunResult result;
    result.total = client.MessageCount();  // taken once, whatever happens later
    if (result.total <= 0)
        return result;

    const auto fail = [&](const std::string& text, int count) {
        result.failed += count;
        if (events.OnFailure)
            events.OnFailure(text, count);
    };

    client.PlanRetrieval(1, result.total);
    // 64 bits: the count is the server's word and may be the largest int.
    for (std::int64_t n = 1; n <= result.total; ++n) {
        const int number = static_cast<int>(n);
        if (events.OnMessageStart)
            events.OnMessageStart(number, result.failed);
        if (n > client.ListingEnd()) {
            // The server's list ends here: the rest of its count was never there.
            const std::int64_t left = result.total - n + 1;
            fail(NotListedText(left), static_cast<int>(left));
            break;
        }
        if (!client.Connected()) {
            // Lost (hang-up, Abort, time-out): the rest would all fail alike.
            const std::int64_t left = result.total - n + 1;
            fail(NotRetrievedText(left), static_cast<int>(left));
            break;
        }
        try {
            client.RetrieveMessage(number);
        } catch (const Exception& e) {
            fail(e.Message(), 1);
            continue;
        }
        if (events.OnRetrieved)
            events.OnRetrieved(number);
    }
    return result;
}
