#pragma once
// Points a client at a scripted mailbox server on loopback, its files going
// to Dir, and its messages delivered into the Maildir MailDir when given.

#include "pop3/pop3_client.h"

#include <string>

inline void PointAtMailbox(TPop3Client& Client, int Port, const std::string& Dir, int TimeOutMs,
                           const std::string& MailDir = {})
{
    if (!MailDir.empty())
        Client.SetMailbox(MailDir);
    Client.Host = "127.0.0.1";
    Client.Port = Port;
    Client.UserID = "joe";
    Client.Password = "pw";
    Client.SetAttachFilePath(Dir);
    Client.TimeOut = TimeOutMs;
}
