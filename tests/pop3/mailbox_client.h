#pragma once
// Points a client at a scripted mailbox server on loopback, its files going
// to Dir.

#include "pop3/pop3_client.h"

#include <string>

inline void PointAtMailbox(TPop3Client& Client, int Port, const std::string& Dir, int TimeOutMs)
{
    Client.Host = "127.0.0.1";
    Client.Port = Port;
    Client.UserID = "joe";
    Client.Password = "pw";
    Client.SetAttachFilePath(Dir);
    Client.TimeOut = TimeOutMs;
}
