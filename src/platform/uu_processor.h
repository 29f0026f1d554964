#pragma once
// The stream codec: decodes an input stream of base64 (uuMime) or uuencoded
// (uuCode) lines, each ending in CR LF (a bare LF is accepted too), into the
// decoded bytes on the output stream.

#include "platform/component.h"

#include <istream>
#include <memory>
#include <ostream>
#include <string_view>

enum TUUMethod { uuMime, uuCode };

// Decodes text that is at hand in pieces, such as a part copied block by
// block: Feed each piece in order (a piece may end anywhere, inside a line or
// a group), then Finish. The bytes written to Output are those Decode gives
// for the whole text. EFileError when the output stream fails.
class TUUBlockDecoder {
public:
    TUUBlockDecoder(TUUMethod Method, std::ostream& Output);
    ~TUUBlockDecoder();
    TUUBlockDecoder(const TUUBlockDecoder&) = delete;
    TUUBlockDecoder& operator=(const TUUBlockDecoder&) = delete;

    void Feed(std::string_view Text);
    // Ends the last group or line and flushes Output.
    void Finish();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

class TUUProcessor : public TComponent {
public:
    explicit TUUProcessor(TComponent* Owner = nullptr) { (void)Owner; }

    std::istream* InputStream = nullptr;
    std::ostream* OutputStream = nullptr;
    TUUMethod Method = uuMime;

    // Reads InputStream from its current position to its end and writes the
    // decoded bytes to OutputStream. Malformed input never crashes it:
    // characters outside the alphabet are skipped. EFileError when the
    // output stream fails.
    void Decode();
};
