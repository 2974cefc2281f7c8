// Loading files that a damaged or crafted collection can hold: each is either loaded or refused
// with a French message within moments, never after minutes or gigabytes of work.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "analysis/analysis.h"
#include "analysis/cover.h"
#include "analysis/fixtures.h"
#include "platform/media/media_reader.h"
#include "support/bounded_work.h"
#include "support/hostile_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs `work`, failing the test at once when it hangs (300 s). Return: its result and the processor
// time the process spent meanwhile; fails the test when the wall time exceeds 90 s. The bounds are
// wide so that a machine running other tests beside this one passes, and still far below what these
// files cost without the limits (minutes).
template <class Work>
auto timed(Work work) {
    const auto start = Clock::now();
    auto result = testing_support::within(std::chrono::seconds(300), std::move(work));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 90.0);
    return result;
}

TEST(LoadCraftedFiles, EachLoadsOrIsRefusedWithinSeconds) {
    fixtures::TempDir dir;
    struct Case {
        const char* name;
        hostile::Bytes bytes;
        std::optional<std::string> error;  // absent: loads
    };
    const Case cases[] = {
        {"cadres.mp3", hostile::mp3(hostile::many_frames(50'000)),
         "lecture abandonnée : fichier trop long à lire, sans doute abîmé"},
        {"liste.wav", hostile::wav_with_huge_list(0x7fff'fff0u), std::nullopt},
        {"pochette.mp3", hostile::mp3({hostile::picture_frame(hostile::bilevel_png(16000, 16000))}), std::nullopt},
        {"frequence.wav", hostile::wav(2'000'000'000u, 44100),
         "fréquence d'échantillonnage non prise en charge : 2000000000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        fixtures::write_bytes(path, c.bytes);
        const auto [loaded, cpu] = timed([&] { return analysis::load_with(path, analysis::Known{}); });
        EXPECT_LT(cpu, 15.0);
        if (c.error) {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error(), *c.error);
        } else {
            ASSERT_TRUE(loaded) << loaded.error();
            EXPECT_GE(loaded->audio->frames, 44100u) << "a second of sound";
            EXPECT_FALSE(loaded->cover) << "a picture over the pixel budget is no cover";
        }
    }
}

// The cover loader's own read skips a huge picture without decoding it, and takes one of a size
// that real covers have.
TEST(LoadCraftedFiles, CoversOverThePixelBudgetAreSkippedBeforeDecoding) {
    fixtures::TempDir dir;
    fixtures::write_bytes(dir / "grande.mp3", hostile::mp3({hostile::picture_frame(hostile::bilevel_png(16000, 16000))}));
    fixtures::write_bytes(dir / "grand.mp3", hostile::mp3({hostile::picture_frame(hostile::bilevel_png(3000, 3000))}));
    const auto [huge, huge_cpu] = timed([&] { return analysis::read_cover(dir / "grande.mp3", 96); });
    EXPECT_FALSE(huge);
    EXPECT_LT(huge_cpu, 5.0);
    const auto real = timed([&] { return analysis::read_cover(dir / "grand.mp3", 96, fixtures::COVER_PATIENCE); }).first;
    ASSERT_TRUE(real) << "the largest covers that stores sell are covers";
    EXPECT_EQ(real->width, 96u);
}

// Decoding stops once the reader's budget is spent, with its own error, which the loader turns
// into "lecture abandonnée : …"; with the budget a load gives, the same file reads to its end.
TEST(LoadCraftedFiles, ReadingStopsWhenTheBudgetIsSpent) {
    fixtures::TempDir dir;
    fixtures::write_bytes(dir / "long.wav", hostile::wav(44100, 44100 * 20));
    for (const bool spent : {false, true}) {
        SCOPED_TRACE(spent ? "budget spent" : "budget left");
        auto file = platform::open_media_file(dir / "long.wav");
        ASSERT_TRUE(file);
        auto reader = platform::MediaReader::open(std::move(*file), "wav");
        ASSERT_TRUE(reader);
        if (spent) reader->allow_work(std::chrono::nanoseconds(0));
        platform::Packet packet;
        std::size_t packets = 0;
        std::optional<platform::DecodeError> error;
        for (;;) {
            const auto next = reader->next_packet(packet);
            if (!next) {
                error = next.error();
                break;
            }
            if (!*next) break;
            ++packets;
        }
        if (spent) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, platform::DecodeErrorKind::TooLong);
            EXPECT_EQ(error->text(), "fichier trop long à lire, sans doute abîmé");
            EXPECT_LT(packets, 40u);
        } else {
            EXPECT_FALSE(error);
            EXPECT_GT(packets, 100u);
        }
    }
}

}  // namespace
