#pragma once
// One iconv conversion, opened once and reused: the program's only wrapper
// of iconv. iconv_t keeps shift state and may not be shared between threads:
// each thread keeps its own.

#include "platform/utf8.h"

#include <iconv.h>

#include <string>
#include <string_view>

// How a conversion from UTF-8 replaces a broken stretch of bytes.
enum class TBrokenUtf8 {
    OneMarkPerStretch,  // as Unicode recommends
    OneMarkPerByte,     // as the Shift-JIS edge of the windows always did
};

class IconvConverter {
public:
    // iconv charset names; Usable() tells whether iconv knows them.
    IconvConverter(const char* To, const char* From, TBrokenUtf8 Broken = TBrokenUtf8::OneMarkPerStretch);
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Appends Bytes converted to Out; each byte iconv rejects becomes
    // Replacement and the conversion goes on after it (after the whole UTF-8
    // sequence when converting from UTF-8). Returns true when none was.
    bool AppendConverted(std::string_view Bytes, std::string& Out, std::string_view Replacement = kReplacementUtf8);

    // Appends Bytes converted to Out only when all of them convert; Out is
    // left as it was otherwise.
    bool AppendExact(std::string_view Bytes, std::string& Out);

private:
    iconv_t cd_;
    bool fromUtf8_;  // a rejected character is then a whole UTF-8 sequence
    TBrokenUtf8 broken_;
};

// A converter from the charset From to UTF-8.
class IconvToUtf8 : public IconvConverter {
public:
    explicit IconvToUtf8(const char* From) : IconvConverter("UTF-8", From) {}
};
