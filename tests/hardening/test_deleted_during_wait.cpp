// A handler that runs during one of the client's waits deletes the client
// (the window that owns it was closed for good, say). The call under way must
// leave without touching the freed client: built with the address sanitizer,
// any such touch fails the test.

#include "platform/qt/qt_wait_pump.h"
#include "pop3/pop3_client.h"
#include "support/temp_dir.h"
#include "support/scripted_server.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

const Lines kLogin = {"S: +OK", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT", "S: +OK 1 100"};

// One message of many small attachments: writing their files takes long
// enough to let the window breathe in the middle of the multipart walk.
std::string ManyParts(int parts)
{
    std::string text = "+OK\r\nSubject: parts\r\nContent-Type: multipart/mixed; boundary=\"sep42\"\r\n\r\n"
                       "--sep42\r\nContent-Type: text/plain\r\n\r\nsee the files\r\n";
    for (int n = 0; n < parts; ++n)
        text += "--sep42\r\nContent-Type: text/plain; name=\"p" + std::to_string(n) +
                ".txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8gd29ybGQK\r\n";
    return text + "--sep42--\r\n.\r\n";
}

Lines Concat(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    Lines transcript;
    bool connectFirst;  // log in before the call that is cut
    // The call during whose wait the client is deleted.
    std::function<void(TPop3Client&)> call;
    // Arms the deletion: by default 100 ms into the call.
    bool deleteAtFirstPartLine = false;
};

}  // namespace

TEST(DeletedDuringWait, EveryCallLeavesWithoutTouchingTheClient)
{
    const Case cases[] = {
        {"greeting", {"SILENT"}, false, [](TPop3Client& c) { c.Connect(); }},
        {"RETR reply", Concat(kLogin, {"C: RETR 1", "SILENT"}), true, [](TPop3Client& c) { c.RetrieveMessage(1); }},
        {"DELE reply", Concat(kLogin, {"C: RETR 1", "S: +OK", "S: Subject: x", "S:", "S: body", "S: .", "C: DELE 1", "SILENT"}),
         true, [](TPop3Client& c) { c.RetrieveMessage(1); }},
        // The run deletes, so that the goodbye waits for QUIT's reply.
        {"QUIT reply",
         Concat(kLogin, {"C: RETR 1", "S: +OK", "S: Subject: x", "S:", "S: body", "S: .", "C: DELE 1", "S: +OK",
                         "C: QUIT", "SILENT"}),
         true,
         [](TPop3Client& c) {
             c.RetrieveMessage(1);
             c.Disconnect();
         }},
        {"multipart walk", Concat(kLogin, {"C: RETR 1", ScriptedServer::Raw(ManyParts(1000)), "SILENT"}), true,
         [](TPop3Client& c) { c.RetrieveMessage(1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        ScriptedServer server(c.transcript);
        QtWaitPump pump;
        auto client = std::make_unique<TPop3Client>(nullptr, &pump);
        client->Host = "127.0.0.1";
        client->Port = server.Port();
        client->UserID = "joe";
        client->Password = "pw";
        client->DeleteOnRead = true;
        client->Parse = true;
        client->SetAttachFilePath(dir.Path("att"));
        client->SetMailbox(dir.Path("mail"));
        if (c.connectFirst)
            client->Connect();

        bool handlerAfterDelete = false;
        const auto deleteClient = [&] {
            client->OnRetrieveEnd = [&](TComponent*) { handlerAfterDelete = true; };
            client->OnDisconnect = [&](TComponent*) { handlerAfterDelete = true; };
            client.reset();
        };
        bool armed = false;
        if (c.deleteAtFirstPartLine) {
            client->OnPacketRecvd = [&](TComponent*) {
                if (!armed)
                    QTimer::singleShot(0, deleteClient);
                armed = true;
            };
        } else {
            QTimer::singleShot(100, deleteClient);
        }

        bool leftQuietly = false;
        try {
            c.call(*client);
        } catch (const EDeletedDuringWait&) {
            leftQuietly = true;
        }
        EXPECT_TRUE(leftQuietly);
        EXPECT_FALSE(client);
        EXPECT_FALSE(handlerAfterDelete);
        // The client was cut where the case says, and said nothing after it.
        ASSERT_TRUE(server.WaitFinished());
        const Lines received = server.Received();
        const std::string name = c.name;
        EXPECT_EQ(std::ranges::count(received, "DELE 1"), name == "DELE reply" || name == "QUIT reply" ? 1 : 0);
        EXPECT_EQ(std::ranges::count(received, "QUIT"), name == "QUIT reply" ? 1 : 0);
    }
}
