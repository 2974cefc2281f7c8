// The samples of a track being decoded, shared between the thread that decodes them
// and the threads that analyse them as they arrive.
//
// The decoding thread appends frames to the track's own sample array and publishes
// them; readers take published frames in blocks, in order, straight from that array.
// A reader inside a block holds the array in place: the decoding thread moves it
// (to grow it) only once no reader is inside one. When the decoded buffers change
// sample rate, readers start over from the first frame at the new rate, since every
// analysis depends on the rate of the whole track. A further thread may fault in the
// pages the decoding thread will write next, so that it does not wait on the kernel
// for fresh memory. Not for the audio thread (locks).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace analysis {

class FrameFeed {
public:
    // `samples` is the interleaved stereo array the decoding thread appends to; it
    // must outlive the feed.
    explicit FrameFeed(std::vector<float>& samples);
    FrameFeed(const FrameFeed&) = delete;
    FrameFeed& operator=(const FrameFeed&) = delete;

    // --- Decoding thread only.

    // Gives the array room for `capacity` samples, moving it if need be once no reader
    // is inside a block, and asks for huge pages for it. Throws std::bad_alloc as
    // reserve() does, leaving the array as it was.
    void reserve(std::size_t capacity);

    // Every whole frame now in the array becomes readable, decoded at `rate` Hz. A rate
    // other than the last one published sends the readers back to the first frame.
    void publish(std::uint32_t rate);

    // No more frames will come: readers finish with what is published.
    void close();

    // Readers stop at once, with what they hold unfinished.
    void cancel();

    // --- Reading threads.

    enum class Status { Frames, End, Cancelled };

    struct Block {
        Status status = Status::End;
        unsigned generation = 0;   // raised at each change of rate; 0 before any frame
        std::uint32_t rate = 0;    // rate of the whole track as far as it is known
        std::size_t first = 0;     // index of the block's first frame
        const float* frames = nullptr;  // interleaved stereo, `count` frames (Frames only)
        std::size_t count = 0;
    };

    // Waits for the frames from `first` on, as published in `generation`, and enters
    // them: the reader must call leave() when it is done with them. A reader whose
    // generation is behind gets the block from frame 0 of the newest generation.
    // Waits until at least `min_count` frames are there, or the stream is closed (a
    // `min_count` of SIZE_MAX waits for the close).
    // Return: up to `max_count` frames; or End (closed and all read, nothing entered);
    // or Cancelled (nothing entered).
    Block enter(std::size_t first, unsigned generation, std::size_t min_count, std::size_t max_count);

    // Leaves the block that enter() gave.
    void leave();

    // --- A thread that faults in the array's pages ahead of the decoding thread.

    struct Ahead {
        std::size_t done = 0;  // samples of the array faulted in
        unsigned moves = 0;    // times the array had moved when `done` was reached
    };

    // Faults in up to `piece` samples of the array's room beyond what is published and
    // beyond `ahead.done`, waiting while that is `reach` samples beyond what is
    // published. Return: false once the stream is closed or cancelled, or when the
    // system cannot fault pages in: the thread is done.
    bool fault_in_next(Ahead& ahead, std::size_t piece, std::size_t reach);

private:
    std::vector<float>& samples_;
    std::mutex mutex_;
    std::condition_variable changed_;
    float* data_ = nullptr;
    std::size_t published_ = 0;  // frames
    std::uint32_t rate_ = 0;
    unsigned generation_ = 0;
    bool closed_ = false;
    bool cancelled_ = false;
    std::size_t capacity_;       // samples the array has room for
    unsigned moves_ = 0;
    bool moving_ = false;        // the decoding thread waits to move the array
    int inside_ = 0;             // readers inside a block
    std::size_t wake_at_ = 0;    // frames published that some waiting reader needs; 0: none waits
};

}  // namespace analysis
