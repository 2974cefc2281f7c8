#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "recorder/buffered_writer.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace {

// In a child process: a flush cut short by a file-size limit, then retried once the limit is
// lifted (room made on the disk), leaves every byte once, in order.
int flush_retried_after_a_short_write() {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{10000, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    recorder_test::TempDir dir;
    const auto path = dir.path() / "out";
    std::vector<std::uint8_t> bytes(12000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    {
        recorder::BufferedWriter out(recorder_test::create(path), 8192);
        if (!out.write(std::span(bytes).first(8000))) return 3;
        if (!out.write(std::span(bytes).subspan(8000))) return 4;  // the first 8000 go out
        auto cut = out.flush();                                     // 2000 more fit, then EFBIG
        if (cut || cut.error() != "écriture : disque plein") return 5;
        limit.rlim_cur = RLIM_INFINITY;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 6;
        if (!out.flush()) return 7;
    }
    if (recorder_test::read_bytes(path) != bytes) {
        std::fprintf(stderr, "file holds %zu bytes\n", recorder_test::read_bytes(path).size());
        return 8;
    }
    return 0;
}

TEST(BufferedWriterDeathTest, RetriedFlushWritesNothingTwice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(flush_retried_after_a_short_write()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
