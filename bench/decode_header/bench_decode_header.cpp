// Throughput of the header decoders over a file of Subject lines: the old
// display's TZtConv::DecodeHeader and the decoder of today's mail,
// mime::DecodeEncodedWords.
//
//   bench_decode_header --generate FILE MB   write ~MB megabytes of lines to FILE,
//                                            their raw JIS text to FILE.jis and
//                                            the same text in UTF-8 words to FILE.utf8
//                                            and a mix to FILE.mixed: of every 25
//                                            lines 20 as sent (ISO-2022-JP words),
//                                            3 in UTF-8 B words, 2 in UTF-8 Q words
//   bench_decode_header FILE [PASSES]        decode every line (old), print MB/s
//   bench_decode_header --all FILE [PASSES]  the same with the new decoder
//   bench_decode_header --both FILE [PASSES] both, pass by pass in turn, so that
//                                            a busy machine slows both alike;
//                                            prints both and their ratio
//   bench_decode_header --print FILE         decode once (old), write lines to stdout

#include "mime/encoded_words.h"
#include "jconv/zt_conv.h"
#include "subject_generator.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint32_t kSeed = 2047;

int Generate(const std::string& path, double megabytes)
{
    std::ofstream encoded(path, std::ios::binary);
    std::ofstream rawJis(path + ".jis", std::ios::binary);
    std::ofstream utf8(path + ".utf8", std::ios::binary);
    std::ofstream mixed(path + ".mixed", std::ios::binary);
    if (!encoded || !rawJis || !utf8 || !mixed) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
    }
    SubjectGenerator generator(kSeed);
    const auto target = static_cast<std::size_t>(megabytes * 1e6);
    std::size_t written = 0;
    std::size_t lines = 0;
    while (written < target) {
        const SubjectGenerator::Line line = generator.Next();
        encoded << line.encoded << '\n';
        rawJis << line.rawJis << '\n';
        utf8 << line.utf8 << '\n';
        const std::size_t k = lines++ % 25;
        mixed << (k < 20 ? line.encoded : k < 23 ? line.utf8 : line.q) << '\n';
        written += line.encoded.size() + 1;
    }
    encoded.flush();
    rawJis.flush();
    utf8.flush();
    mixed.flush();
    if (!encoded || !rawJis || !utf8 || !mixed) {
        std::cerr << "write failed for " << path << "\n";
        return 1;
    }
    std::cout << "wrote " << written << " bytes to " << path << "\n";
    return 0;
}

// The whole file in one read; nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return std::nullopt;
    return text;
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::size_t& bytes)
{
    const std::optional<std::string> text = ReadFile(path);
    if (!text)
        return false;
    bytes = text->size();
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return true;
}

// One pass as a filter would run it, for a wall-clock comparison with the
// command-line tools: read the file in blocks, decode each line, write the
// result block by block.
int Print(const std::string& path)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        return 1;
    }
    constexpr std::size_t kBlock = 1 << 20;
    const TZtConv conv;
    std::string pending; // read but not yet decoded: at most one partial line
    std::string line;
    std::string out;
    std::vector<char> block(kBlock);
    bool more = true;
    while (more) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), in.get());
        more = got == block.size();
        pending.append(block.data(), got);
        std::string_view rest = pending;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            if (end == std::string_view::npos && more)
                break;
            line.assign(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            out += conv.DecodeHeader(line);
            out += '\n';
        }
        pending.erase(0, pending.size() - rest.size());
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
            return 1;
        out.clear();
    }
    return 0;
}

// Seconds of processor time this thread has used: unlike the wall clock, it
// does not count the time other processes hold the processor.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <typename Decode>
int Measure(const std::string& path, int passes, Decode decode)
{
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    if (!ReadLines(path, lines, bytes)) {
        std::cerr << "cannot read " << path << "\n";
        return 1;
    }
    double best = 0;
    std::size_t outBytes = 0;
    for (int pass = 0; pass < passes; ++pass) {
        outBytes = 0;
        const double start = ThreadSeconds();
        for (const std::string& line : lines)
            outBytes += decode(line).size();
        best = std::max(best, static_cast<double>(bytes) / (ThreadSeconds() - start) / 1e6);
    }
    std::printf("%.1f MB/s  (%zu lines, %zu bytes in, %zu bytes out, best of %d, CPU time)\n", best,
                lines.size(), bytes, outBytes, passes);
    return 0;
}

// Best MB/s of the old and the new decoder, each pass running one after the
// other, timed in processor time.
int Compare(const std::string& path, int passes)
{
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    if (!ReadLines(path, lines, bytes)) {
        std::cerr << "cannot read " << path << "\n";
        return 1;
    }
    const TZtConv conv;
    double bestOld = 0;
    double bestNew = 0;
    const auto timed = [&lines, bytes](auto decode) {
        std::size_t outBytes = 0;
        const double start = ThreadSeconds();
        for (const std::string& line : lines)
            outBytes += decode(line).size();
        const double took = ThreadSeconds() - start;
        return outBytes > 0 ? static_cast<double>(bytes) / took / 1e6 : 0.0;
    };
    for (int pass = 0; pass < passes; ++pass) {
        bestOld = std::max(bestOld, timed([&conv](const std::string& line) { return conv.DecodeHeader(line); }));
        bestNew = std::max(bestNew, timed([](const std::string& line) { return mime::DecodeEncodedWords(line); }));
    }
    std::printf("DecodeHeader %.1f MB/s, DecodeEncodedWords %.1f MB/s, ratio %.2f  (best of %d, in turn, CPU time)\n", bestOld,
                bestNew, bestNew / bestOld, passes);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--generate")
        return Generate(args[1], std::atof(args[2].c_str()));
    if (args.size() == 2 && args[0] == "--print")
        return Print(args[1]);
    const auto passes = [&args](std::size_t at) {
        return args.size() > at ? std::max(1, std::atoi(args[at].c_str())) : 5;
    };
    if ((args.size() == 2 || args.size() == 3) && args[0] == "--both")
        return Compare(args[1], passes(2));
    if ((args.size() == 2 || args.size() == 3) && args[0] == "--all")
        return Measure(args[1], passes(2), [](const std::string& line) { return mime::DecodeEncodedWords(line); });
    const TZtConv conv;
    if (args.size() == 1 || args.size() == 2)
        return Measure(args[0], passes(1), [&conv](const std::string& line) { return conv.DecodeHeader(line); });
    std::cerr << "usage: bench_decode_header --generate FILE MB | [--all] FILE [PASSES] | --print FILE\n";
    return 2;
}
