// The recording file: an owned file descriptor and a buffered writer over it.
//
// Thread contract: not on the audio thread (every call may block on the disk).
// Every failure is reported as "écriture : {}" with the system's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/files/unique_fd.h"

namespace recorder {

// Buffered writer with a fixed-size buffer. Dropping it flushes what it still holds
// (ignoring any error) and closes the file.
class BufferedWriter {
public:
    explicit BufferedWriter(platform::UniqueFd file, std::size_t capacity = 8192);
    BufferedWriter(BufferedWriter&&) noexcept = default;
    BufferedWriter& operator=(BufferedWriter&&) = delete;
    ~BufferedWriter();

    // Appends to the buffer; writes the buffer out when it would overflow.
    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
    // Writes out everything buffered. After a failure the bytes that did not reach the
    // file stay buffered, for the next flush.
    std::expected<void, std::string> flush();
    // Flushes, then moves the file position to `offset` bytes from the start.
    std::expected<void, std::string> seek(std::uint64_t offset);
    // Closes the file without flushing; later calls fail.
    std::expected<void, std::string> close();

private:
    // `written` counts the bytes that reached the file, failure or not.
    std::expected<void, std::string> write_all(const std::uint8_t* data, std::size_t size, std::size_t& written);

    platform::UniqueFd file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t capacity_;
};

// "écriture : {}" with the system's text for errno value `error`.
std::string write_error(int error);
// Whether `message` is write_error() of a disk with no room left: ENOSPC, EDQUOT, or EFBIG
// (a file-size limit).
bool is_full_disk(const std::string& message);

}  // namespace recorder
