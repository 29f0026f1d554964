// Prints how long the mailbox takes for what a user waits on:
//   bench_mailbox DIR [COUNT]
// delivers COUNT messages (default 10,000) into DIR/Maildir in one group,
// lists them with no summary cache (cold) and with it (warm), and parses a
// 10 MB message with a 9 MB attachment the way the reader reads it; that
// message is left in DIR/large.eml for bench_mailbox_windows.
#include "mailbox/maildir.h"
#include "mime/message_tree.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Wall-clock seconds spent in f, measured with the steady clock. Everything f does is counted,
// including allocation and I/O.
template <typename F>
double Timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return Seconds(std::chrono::steady_clock::now() - start);
}

// i % 97 spreads the messages over 97 sender addresses, while the Message-ID and the subject
// number are unique for each i. Each body is 2000 'x' characters.
std::string Message(std::size_t i)
{
    return "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <sender" + std::to_string(i % 97) +
           "@example.jp>\nTo: you@example.jp\nDate: Tue, 1 Jul 2003 10:52:37 +0200\nMessage-ID: <" + std::to_string(i) +
           "@example.jp>\nSubject: =?UTF-8?B?5pel5pys6Kqe?= number " + std::to_string(i) +
           "\nContent-Type: text/plain; charset=UTF-8\n\n" + std::string(2000, 'x') + "\n";
}

// Writes bytes / 57 lines of 76 'Q' characters, since 57 bytes encode to 76 base64 characters. The
// remainder is dropped: 9 MiB gives 165,564 lines.
std::string Base64Of(std::size_t bytes)
{
    std::string text;
    text.reserve(bytes / 3 * 4 + bytes / 57 + 1);
    for (std::size_t line = 0; line < bytes / 57; ++line)
        text.append(std::string(76, 'Q')).push_back('\n');
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_mailbox DIR [COUNT]\n");
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/Maildir";
    // strtoul gives 0 for text that is not a number, and then no messages are delivered.
    const std::size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
    // Clears the previous run's mailbox, so the listings below count only this run's messages.
    std::filesystem::remove_all(root);

    mailbox::TMaildir maildir(root);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i)
        texts.push_back(Message(i));
    // All texts are delivered in one DeliverAll call.
    const double deliver = Timed([&] { maildir.DeliverAll({texts.begin(), texts.end()}); });
    std::printf("deliver %zu messages (group, one folder sync): %.3f s\n", count, deliver);

    std::size_t listed = 0;
    // The first List runs right after the mailbox was rebuilt and is reported as cold. The second
    // runs after it and is reported as warm, so swapping them would mislabel both times.
    const double cold = Timed([&] { listed = maildir.List().size(); });
    std::printf("list %zu messages, no cache: %.3f s\n", listed, cold);
    const double warm = Timed([&] { listed = maildir.List().size(); });
    std::printf("list %zu messages, cache:    %.3f s   (target 0.5 s)\n", listed, warm);

    const std::string large =
        "Subject: large\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; charset=UTF-8\n\n" +
        std::string(1000000, 'a') + "\n--b\nContent-Type: application/octet-stream; name=big.bin\n"
                                    "Content-Transfer-Encoding: base64\n\n" +
        Base64Of(9 * 1024 * 1024) + "--b--\n";
    std::size_t textSize = 0;
    const double parse = Timed([&] {
        // Part 0 is the text/plain part. .at throws if parsing finds no parts.
        const auto tree = mime::ParseMessage(large);
        textSize = mime::PartText(tree.parts.at(0)).size();
    });
    std::printf("parse a %.1f MB message and read its text (%zu bytes): %.3f s   (target 0.2 s)\n",
                static_cast<double>(large.size()) / 1e6, textSize, parse);
    // Written after timing, so the file write is not counted in any figure.
    std::ofstream(std::string(argv[1]) + "/large.eml", std::ios::binary) << large;
    return 0;
}
