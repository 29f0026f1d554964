// A refused login is told apart by its RFC 2449 response code: a mailbox in
// use or a passing fault of the server is no wrong password.

#include "pop3/pop3_reply.h"

#include <gtest/gtest.h>

namespace {

TEST(RefusalCodes, OnlyInUseAndSysTempAreTemporary)
{
    struct Case {
        const char* reply;
        const char* text;
    };
    const Case cases[] = {
        {"-ERR [IN-USE] Mailbox is locked by another POP3 session.\r\n", kMailboxInUseText},
        {"-ERR [in-use] locked\r\n", kMailboxInUseText},
        {"-ERR  [IN-USE]\r\n", kMailboxInUseText},
        {"-ERR [SYS/TEMP] Internal error occurred.\r\n", kServerTemporaryText},
        {"-ERR [AUTH] Authentication failed.\r\n", nullptr},
        {"-ERR [SYS/PERM] go away\r\n", nullptr},
        {"-ERR Authentication failed. [IN-USE]\r\n", nullptr},
        {"-ERR [IN-USE\r\n", nullptr},
        {"-ERR\r\n", nullptr},
        {"+OK [IN-USE] fine\r\n", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(TemporaryRefusalText(c.reply), c.text);
    }
}

}  // namespace
