// Prints the body that the reader shows for each message file named on the
// command line, for reader_oracle.py: one line per file, as
//   <file index> TAB <content type of the body part, or "-"> TAB <its decoded text, hex> TAB <the text shown, hex>
// The decoded text is the part read in its charset; the text shown is that
// with format=flowed joined, or the HTML's text.

#include "mailbox/readable_message.h"
#include "mime/message_tree.h"

#include "dump_support.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    return DumpEachFile(argc, argv, [](int index, const std::string& bytes) {
        const auto message = mailbox::ReadMessage(bytes);
        const auto* part = message.bodyPart;
        std::printf("%d\t%s\t%s\t%s\n", index, part != nullptr ? part->contentType.c_str() : "-",
                    part != nullptr ? HexText(mime::PartText(*part)).c_str() : "", HexText(message.body).c_str());
    });
}
