#pragma once
// The Unicode bidirectional controls in UTF-8 text: the marks (LRM, RLM,
// ALM), the embeddings and overrides (LRE, RLE, LRO, RLO) with their PDF,
// and the isolates (LRI, RLI, FSI) with their PDI. Text from mail that holds
// them can make a name or a line read in an order other than its bytes'.

#include <cstddef>
#include <string>
#include <string_view>

enum class TBidiControl { None, Mark, Embedding, PopEmbedding, Isolate, PopIsolate };

// The control encoded at the front of Text, and its length in bytes (0 for
// None).
TBidiControl BidiControlAt(std::string_view Text, std::size_t& Length);

// Text (UTF-8) whose bidirectional controls can reorder nothing outside it:
// a text without any comes back as it is; otherwise each PDF or PDI that
// closes nothing is dropped, what is left open is closed, and the whole is
// wrapped in FSI ... PDI, so that it reads as one unit in its own direction
// beside whatever stands around it.
std::string IsolatedBidiText(std::string_view Text);
