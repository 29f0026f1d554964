// Appends lines to a memo the size of the error list, shown offscreen, and
// prints what each thousand lines cost at the start and at the end. When a
// line costs its own length, the two figures stay close however long the
// memo grows; a cost that grows with the memo shows as a large ratio.
//
//   bench_memo [LINES]        (default 16000)

#include "platform/qt/memo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 16000;
    constexpr int kBlock = 1000;
    if (lines < 2 * kBlock) {
        std::fprintf(stderr, "usage: bench_memo [LINES >= %d]\n", 2 * kBlock);
        return 2;
    }

    QPlainTextEdit memo;
    memo.setLineWrapMode(QPlainTextEdit::NoWrap);
    memo.resize(585, 73);
    memo.show();
    QApplication::processEvents();

    QElapsedTimer total;
    QElapsedTimer block;
    total.start();
    double firstMs = 0;
    double lastMs = 0;
    for (int n = 0; n < lines; ++n) {
        if (n % kBlock == 0)
            block.start();
        AddLine(memo, QStringLiteral("-ERR message %1 could not be retrieved").arg(n));
        if (n % kBlock == kBlock - 1) {
            const double ms = static_cast<double>(block.nsecsElapsed()) / 1e6;
            if (n < kBlock)
                firstMs = ms;
            lastMs = ms;
        }
    }
    QApplication::processEvents();  // the repaint the user would wait for
    const double totalS = static_cast<double>(total.nsecsElapsed()) / 1e9;

    std::printf("lines: %d, total: %.2f s\n", lines, totalS);
    std::printf("first %d lines: %.1f ms, last %d lines: %.1f ms, ratio %.2f\n", kBlock, firstMs, kBlock, lastMs,
                lastMs / firstMs);
    return 0;
}
