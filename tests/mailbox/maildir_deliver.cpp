// For the Python oracle: delivers files into a Maildir and marks messages
// read, the way tovik does.
//   maildir_deliver ROOT deliver FILE...   prints one id a line
//   maildir_deliver ROOT read ID...
//   maildir_deliver ROOT list              prints id, sender, Subject, tab-separated
#include "mailbox/maildir.h"
#include "platform/exception.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: maildir_deliver ROOT deliver FILE... | ROOT read ID...\n";
        return 2;
    }
    try {
        mailbox::TMaildir maildir(argv[1]);
        const std::string_view command = argv[2];
        if (command == "deliver") {
            std::vector<std::string> texts;
            for (int i = 3; i < argc; ++i) {
                std::ifstream in(argv[i], std::ios::binary);
                texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            const std::vector<std::string_view> views(texts.begin(), texts.end());
            for (const auto& id : maildir.DeliverAll(views))
                std::cout << id << '\n';
            return 0;
        }
        if (command == "list") {
            for (const auto& message : maildir.List())
                std::cout << message.id << '\t' << message.summary.sender << '\t' << message.summary.subject << '\n';
            return 0;
        }
        if (command == "read") {
            for (int i = 3; i < argc; ++i)
                if (!maildir.MarkRead(argv[i]))
                    return 1;
            return 0;
        }
    } catch (const Exception& error) {
        std::cerr << error.Message() << '\n';
        return 1;
    }
    return 2;
}
