// Prints the MIME tree of each message file named on the command line, for
// tree_oracle.py: one line per leaf, depth first, as
//   <file index> TAB <content type> TAB <file name, hex> TAB <body, hex>
// A part with parts (a multipart, an enclosed message) prints no line of its own.

#include "mime/message_tree.h"

#include "dump_support.h"

#include <cstdio>
#include <string>

namespace {

void PrintLeaves(int Index, const mime::TMimePart& Part)
{
    if (!Part.parts.empty()) {
        for (const mime::TMimePart& part : Part.parts)
            PrintLeaves(Index, part);
        return;
    }
    std::printf("%d\t%s\t%s\t%s\n", Index, Part.contentType.c_str(), HexText(Part.fileName).c_str(),
                HexText(Part.body).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    return DumpEachFile(argc, argv, [](int index, const std::string& message) {
        PrintLeaves(index, mime::ParseMessage(message));
    });
}
