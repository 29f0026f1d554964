// Prints how long the windows take to show what bench_mailbox left in DIR:
//   bench_mailbox_windows DIR [MESSAGE]
// the mailbox window over DIR/Maildir (every message listed and the window
// painted once), and the reader over DIR/large.eml (a 10 MB message with a
// 9 MB attachment: read, parsed, shown and painted), or over the MESSAGE
// file given. Run offscreen.

#include "app/mailbox_window.h"
#include "app/reader_window.h"

#include <QApplication>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

template <typename F>
double Timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_mailbox_windows DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    int listed = 0;
    const double mailbox = Timed([&] {
        TMailboxWindow window(dir + "/Maildir", dir + "/attach");
        window.show();
        window.grab();
        listed = window.messageList->topLevelItemCount();
    });
    std::printf("mailbox window, %d messages listed and painted: %.3f s   (target 0.5 s)\n", listed, mailbox);

    int attachments = 0;
    const double reader = Timed([&] {
        TReaderWindow window(argc > 2 ? std::string(argv[2]) : dir + "/large.eml", dir + "/attach");
        window.show();
        window.grab();
        attachments = window.attachmentList->topLevelItemCount();
    });
    std::printf("reader, 10 MB message with a 9 MB attachment (%d listed), open and painted: %.3f s   (target 0.2 s)\n",
                attachments, reader);
    return 0;
}
