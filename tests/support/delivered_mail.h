#pragma once
// What a run left in a Maildir: the delivered messages and the files in tmp/.

#include <set>
#include <string>
#include <vector>

// The bytes of every message in new/ and cur/ of the Maildir at Root, sorted
// by their bytes (delivery order is not what the tests look at).
std::vector<std::string> DeliveredMessages(const std::string& Root);

// A message's text as a delivery holds it: CR LF line ends made LF.
std::string AsDelivered(std::string Text);

// The names in the Maildir's tmp/.
std::set<std::string> TmpNames(const std::string& Root);
