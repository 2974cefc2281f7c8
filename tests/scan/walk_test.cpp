/*
 * Checks that scan::component_less compares paths one component at a time as unsigned bytes, so a
 * folder's files sort before a sibling whose name only extends the folder's name, and that
 * scan::is_audio_extension accepts a fixed set of extensions in any letter case while rejecting
 * near misses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/walk.h"

namespace {

TEST(ScanWalk, ComponentOrderPutsAFolderBeforeItsNextSibling) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // Each case asks whether a sorts before b: a path never sorts before itself, and a parent
    // sorts before its children.
    const Case cases[] = {
        {"/m/a/x.mp3", "/m/a-b/x.mp3", true},   // "-" sorts below "/" as bytes, not as a component
        {"/m/a-b/x.mp3", "/m/a/x.mp3", false},
        {"/m/a/z.mp3", "/m/a.mp3", true},       // component "a" is a prefix of "a.mp3"
        {"/m/A/x.mp3", "/m/a/x.mp3", true},     // bytes, no case folding
        {"/m/a", "/m/a/b", true},
        {"/m/a/b", "/m/a", false},
        {"/m/a", "/m/a", false},
        {"/m/\xc3\xa9.mp3", "/m/z.mp3", false}, // bytes compare unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(scan::component_less(c.a, c.b), c.less);
    }
}

TEST(ScanWalk, AudioExtensionsInAnyCase) {
    for (const char* yes : {"mp3", "MP3", "m4a", "aac", "wav", "aif", "AIFF", "Flac", "ogg", "oga", "caf"})
        EXPECT_TRUE(scan::is_audio_extension(yes)) << yes;
    for (const char* no : {"opus", "mp4", "", "mp", "mp3 ", "wma", "flacc", "m3u"})
        EXPECT_FALSE(scan::is_audio_extension(no)) << no;
}

}  // namespace
