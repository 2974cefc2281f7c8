// Reading a property list on one thread while its receiver works on another: the reader
// writes each event into a block, and a thread of the relay's own hands the full blocks to
// the receiver in the order they were written. Reading a big export and building from it
// then run side by side instead of one after the other.
//
// Thread contract: read_file_beside is called from any thread but the audio thread; the
// handler is called on the relay's thread only, and never once the call has returned.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/plist/plist.h"

namespace platform::plist {

// Reads `path` exactly as read_file(path, handler) does and gives the same answer; the
// handler receives the same events, on a thread of its own. A handler that runs out of
// memory (std::bad_alloc) stops the reading and the answer is OUT_OF_MEMORY, as when it is
// called on the reading thread.
std::expected<void, std::string> read_file_beside(const std::filesystem::path& path, Handler& handler);

}  // namespace platform::plist
