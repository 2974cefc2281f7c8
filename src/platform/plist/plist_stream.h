// The XML form of property lists read as a stream over expat: pieces of a UTF-8 document go
// in, the handler's events come out, and nothing but the open elements is kept.
//
// The stream gives exactly the events that the whole-document reader (read_xml_document)
// gives for the same bytes, or refuses the document: a document that expat finds malformed,
// one that declares entities, and any document the whole-document reader would fail on
// (with a text of its own that only it can give). The caller then hands the refused
// document to the whole-document reader, whose answer is final.
//
// Thread contract: one stream per thread; any thread, never the audio thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/plist/plist.h"

namespace platform::plist {

class XmlStream {
public:
    enum class Status {
        Reading,      // more pieces are awaited
        Done,         // the whole document was read and handed over
        Refused,      // see above: read the document whole instead
        OutOfMemory,  // an allocation failed
    };

    explicit XmlStream(Handler& handler);
    ~XmlStream();
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    // A buffer of `size` bytes for the next piece, to fill and pass to `parse`.
    // Return: null when it cannot be had (then parse() reports OutOfMemory).
    char* buffer(std::size_t size);
    // Reads the next `size` bytes placed in buffer(); `last` on the final piece (may be empty).
    // Pre: the status so far is Reading.
    Status parse(std::size_t size, bool last);

    // Reads a whole document held in memory.
    static Status read(std::string_view bytes, Handler& handler);

    struct State;  // the parser and the open elements, known to the implementation only

private:
    std::unique_ptr<State> state_;
};

// Whether the whole-document reader would take `prefix` (the first bytes of a document, at
// least 4 unless the document is shorter, including its declaration when it has one) as
// UTF-8: no byte-order mark or pattern of UTF-16 or UTF-32, no declared Latin-1.
bool xml_is_utf8(std::string_view prefix);

}  // namespace platform::plist
