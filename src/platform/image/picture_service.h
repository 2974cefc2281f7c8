// The picture worker's side of cover decoding: what it and Quenzo say to each other over its two
// pipes, and the loop that answers, within the worker's own memory bound. Quenzo's side is
// picture_workers.h.
//
// A request is a RequestHeader and the picture's bytes; an answer is an AnswerHeader and, for a
// thumbnail, width × height × 4 bytes of RGBA. Both ends run the same build on the same machine,
// so the headers travel in the machine's own byte order.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/image/picture_decoder.h"

namespace platform {

// The worker's file name, looked for in the folder of the running program.
inline constexpr const char* PICTURE_WORKER_NAME = "quenzo_picture_worker";

// Memory a worker may add to what it holds once started, for everything its decodes allocate
// (frames, coefficients, metadata, tables, the scaler's rows, the request's bytes): the largest
// frame and 64 MB more. An 8000 x 8000 RGB PNG of tens of megabytes stays within it; a picture
// that needs more is no cover.
inline constexpr std::size_t WORKER_MEMORY = MAX_PICTURE_BYTES + (std::size_t{64} << 20);

// Processor time one picture may take before the worker ends itself: a stop for a worker whose
// Quenzo is gone, far above the bound Quenzo itself keeps.
inline constexpr std::chrono::seconds WORKER_OWN_BOUND{30};

// The most bytes one request may carry.
inline constexpr std::uint64_t MAX_REQUEST_BYTES = std::uint64_t{256} << 20;

// The most bytes a compressed picture is inflated to (what its tag frame declares beyond that is
// not inflated): the size of the largest cover stored uncompressed that Quenzo reads.
inline constexpr std::uint64_t MAX_INFLATED_PICTURE = std::uint64_t{128} << 20;

inline constexpr std::uint32_t REQUEST_MAGIC = 0x515A5051;  // "QPZQ" in memory order
inline constexpr std::uint32_t ANSWER_MAGIC = 0x515A5041;

struct RequestHeader {
    std::uint32_t magic = REQUEST_MAGIC;
    std::uint32_t box = 0;   // the thumbnail's larger side
    std::uint64_t size = 0;  // bytes of the picture that follow
    // 0: those bytes are the picture. Otherwise they are a zlib stream declared to inflate to this
    // many bytes, of which the picture is what follows the first `skip`.
    std::uint64_t inflated = 0;
    std::uint64_t skip = 0;
};

enum AnswerFlags : std::uint32_t {
    ANSWER_PICTURE = 1,  // a thumbnail follows
    ANSWER_RETIRE = 2,   // the worker ends after this answer
};

struct AnswerHeader {
    std::uint32_t magic = ANSWER_MAGIC;
    std::uint32_t flags = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The worker's life: sets its limits (WORKER_MEMORY over what it holds now, no core file), silences
// FFmpeg's log, then answers each request read from `in` with decode_picture's thumbnail on
// `out` (of the request's bytes, or of what they inflate to within MAX_INFLATED_PICTURE), until
// `in` ends or a request is malformed. A worker whose memory grew past its start
// (leaked by a decoder) says so in its answer and ends. A thread of its own watches `in` and ends
// the process at once when its other end is closed, also in the middle of a picture: a worker never
// outlives the Quenzo that feeds it, however that Quenzo ended. Blocking.
// Return: the process's exit status (0 at the end of `in`).
int serve_pictures(int in, int out);

}  // namespace platform
