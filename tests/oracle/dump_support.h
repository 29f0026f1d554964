#pragma once
// What the dump tools of the oracle scripts share: the message files named on
// the command line, and bytes written as lower-case hex pairs without
// separators, which the scripts read back with bytes.fromhex.

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

inline std::string HexText(std::string_view Bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(Bytes.size() * 2);
    for (const char c : Bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// Calls Dump with the index (from 0) and the bytes of each file named in
// argv; returns main's exit status: 2 at the first file that cannot be read.
inline int DumpEachFile(int argc, char** argv, const std::function<void(int, const std::string&)>& Dump)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        Dump(i - 1, std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    }
    return 0;
}
