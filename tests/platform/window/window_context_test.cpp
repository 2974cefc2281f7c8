/*
 * Exercises platform::Context without a window, backed by an in-memory texture store. Repaint
 * requests from any thread collapse into one flag that take_repaint consumes once, while timed
 * requests keep only the earliest deadline. begin_frame replaces the frame's dropped files and Q/P
 * key state wholesale. A newer screenshot request overwrites the pending one, and loading a
 * texture under an existing name swaps in a new id.
 */
#include "platform/window/context.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

// The context takes ownership of a MemoryTextures store, so textures live in memory and no GPU is
// needed.
platform::Context make_context() {
    return platform::Context(std::make_unique<platform::MemoryTextures>());
}

// Widening w to std::size_t before multiplying keeps w*h*4 from wrapping in 32 bits; solid(2, 2,
// 10) gives 16 bytes, all 10.
platform::Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    return platform::Image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, v)};
}

// Two hundred requests from two threads leave a single pending repaint: the first take returns
// true and the next false.
TEST(WindowContext, RepaintRequestsFromOtherThreadsAreTakenOnce) {
    auto context = make_context();
    EXPECT_FALSE(context.take_repaint());
    const platform::Repainter repainter = context.repainter();
    std::thread a([=] { for (int i = 0; i < 100; ++i) repainter.request(); });
    std::thread b([=] { for (int i = 0; i < 100; ++i) repainter.request(); });
    a.join();
    b.join();
    EXPECT_TRUE(context.take_repaint());
    EXPECT_FALSE(context.take_repaint());
    context.request_repaint();
    EXPECT_TRUE(context.take_repaint());
    platform::Repainter{}.request();  // an empty handle does nothing
}

TEST(WindowContext, TimedRepaintKeepsTheEarliestDeadline) {
    auto context = make_context();
    const auto before = std::chrono::steady_clock::now();
    context.request_repaint_after(std::chrono::milliseconds(500));
    context.request_repaint_after(std::chrono::milliseconds(100));
    context.request_repaint_after(std::chrono::milliseconds(300));
    // The clock moves between calls, so the deadline is bounded rather than exact: it lies in
    // [before+100 ms, before+300 ms).
    const auto deadline = context.take_repaint_deadline();
    ASSERT_TRUE(deadline.has_value());
    EXPECT_GE(*deadline, before + std::chrono::milliseconds(100));
    EXPECT_LT(*deadline, before + std::chrono::milliseconds(300));
    EXPECT_FALSE(context.take_repaint_deadline().has_value());
}

TEST(WindowContext, FrameInputIsReplacedEachFrame) {
    auto context = make_context();
    // The two flags set Q and P pressed for this frame; the next begin_frame clears both and the
    // file list.
    context.begin_frame({"/music/a.mp3", "/music/b"}, true, false);
    ASSERT_EQ(context.dropped_files().size(), 2u);
    EXPECT_EQ(context.dropped_files()[1], "/music/b");
    EXPECT_TRUE(context.key_pressed(platform::Key::Q));
    EXPECT_FALSE(context.key_pressed(platform::Key::P));
    context.begin_frame({}, false, true);
    EXPECT_TRUE(context.dropped_files().empty());
    EXPECT_FALSE(context.key_pressed(platform::Key::Q));
    EXPECT_TRUE(context.key_pressed(platform::Key::P));
}

TEST(WindowContext, NewerScreenshotRequestReplacesThePendingOne) {
    auto context = make_context();
    int served = 0;
    context.request_screenshot([&](platform::Image) { served = 1; });
    // The second request replaces the first, so running the taken request sets served to 2, not 1.
    context.request_screenshot([&](platform::Image) { served = 2; });
    auto request = context.take_screenshot_request();
    ASSERT_TRUE(request.has_value());
    (*request)(platform::Image{});
    EXPECT_EQ(served, 2);
    EXPECT_FALSE(context.take_screenshot_request().has_value());
}

TEST(WindowContext, NamedTextureIsReplacedByANewUpload) {
    auto owned = std::make_unique<platform::MemoryTextures>();
    // The reference is taken before the move so the test can still inspect the store the context
    // now owns.
    platform::MemoryTextures& store = *owned;
    platform::Context context(std::move(owned));
    const auto first = context.load_texture("cover0", solid(2, 2, 10));
    const auto second = context.load_texture("cover0", solid(3, 1, 20));
    const auto other = context.load_texture("cover1", solid(1, 1, 30));
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(second.id, other.id);
    EXPECT_EQ(store.find("cover0").id, second.id);
    EXPECT_EQ(second.size.x, 3);
    ASSERT_NE(store.image("cover0"), nullptr);
    EXPECT_EQ(store.image("cover0")->rgba[0], 20);
    // After release, find on that name yields a null id while other names keep theirs.
    context.release_texture("cover0");
    EXPECT_EQ(store.find("cover0").id, nullptr);
    EXPECT_EQ(store.find("cover1").id, other.id);
}

}  // namespace
