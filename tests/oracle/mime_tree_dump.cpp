// Prints the MIME tree of each message file named on the command line, for
// tree_oracle.py: one line per leaf, depth first, as
//   <file index> TAB <content type> TAB <file name, hex> TAB <body, hex>
// A part with parts (a multipart, an enclosed message) prints no line of its own.

#include "mime/message_tree.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Hex(const std::string& Bytes)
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

void PrintLeaves(int Index, const mime::TMimePart& Part)
{
    if (!Part.parts.empty()) {
        for (const mime::TMimePart& part : Part.parts)
            PrintLeaves(Index, part);
        return;
    }
    std::printf("%d\t%s\t%s\t%s\n", Index, Part.contentType.c_str(), Hex(Part.fileName).c_str(),
                Hex(Part.body).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        const std::string message((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        PrintLeaves(i - 1, mime::ParseMessage(message));
    }
    return 0;
}
