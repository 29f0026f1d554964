/*
 * Reads back what a run left in a Maildir: each file of new/ and cur/ as one byte string, and the
 * file names in tmp/. AsDelivered turns expected message text into the form those files hold.
 */
#include "support/delivered_mail.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code error;
    // With the error_code overload, a folder that does not exist yields an empty set instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

std::vector<std::string> DeliveredMessages(const std::string& Root)
{
    std::vector<std::string> messages;
    for (const char* sub : {"/new/", "/cur/"})
        for (const std::string& name : NamesIn(Root + sub)) {
            std::ifstream in(Root + sub + name, std::ios::binary);
            messages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    std::sort(messages.begin(), messages.end());
    return messages;
}

std::set<std::string> TmpNames(const std::string& Root) { return NamesIn(Root + "/tmp/"); }

std::string AsDelivered(std::string Text)
{
    // Every CR is removed, not only those before an LF, so "a\r\r\nb" becomes "a\nb".
    std::erase(Text, '\r');
    return Text;
}
