// The MIDI state: polling messages into actions and values, learning, lamps, and the map file.

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config/file_io.h"
#include "config/temp_home.h"
#include "midi/midi.h"
#include "midi/midi_fixture.h"
#include "support/file_permissions.h"
#include "support/file_size_limit.h"

namespace midi {
namespace {

using Pairs = std::vector<std::pair<Action, Value>>;
// Status bytes with channel 0 in the low nibble; a case ORs the channel in, as BEND | 2 does for
// the binding on channel 2.
constexpr std::uint8_t NOTE_ON = 0x90;
constexpr std::uint8_t NOTE_OFF = 0x80;
constexpr std::uint8_t CC = 0xB0;
constexpr std::uint8_t BEND = 0xE0;

// The kind of the value comes from the action, not from the message: Play bound to a pitch bend
// still gives a Button, and a CC bound to Volume gives an Absolute.
TEST(MidiPoll, MessagesGiveTheValueOfTheBoundActionsKind) {
    struct Case {
        Action action;
        Binding binding;
        std::vector<std::uint8_t> bytes;
        Value value;
    };
    // Absolute is the data byte over 127, so 64 gives 64/127. A pitch bend joins LSB 0 and MSB 64
    // into 64*128 = 8192 over 16383. A Button is false for a CC of 0, a note-off, or a note-on of
    // velocity 0. A Relative with the offset flag is value minus 64, so 63 gives -1. Without the
    // flag, 1..63 count up and 64..127 count down from 128, so 127 gives -1 and 64 gives -64.
    const Case cases[] = {
        {Action(Action::Volume, 0), {Binding::CONTROL, 0, 7, false}, {CC, 7, 127}, Absolute{1.0f}},
        {Action(Action::Volume, 0), {Binding::CONTROL, 0, 7, false}, {CC, 7, 64}, Absolute{64 / 127.0f}},
        {Action(Action::Volume, 0), {Binding::NOTE, 0, 7, false}, {NOTE_ON, 7, 100}, Absolute{100 / 127.0f}},
        {Action(Action::Crossfader), {Binding::PITCH_BEND, 2, 0, false}, {BEND | 2, 0, 64}, Absolute{8192 / 16383.0f}},
        {Action(Action::Play, 1), {Binding::PITCH_BEND, 2, 0, false}, {BEND | 2, 0, 64}, Button{true}},
        {Action(Action::Play, 1), {Binding::CONTROL, 0, 1, false}, {CC, 1, 1}, Button{true}},
        {Action(Action::Play, 1), {Binding::CONTROL, 0, 1, false}, {CC, 1, 0}, Button{false}},
        {Action(Action::Play, 1), {Binding::NOTE, 0, 1, false}, {NOTE_OFF, 1, 90}, Button{false}},
        {Action(Action::Play, 1), {Binding::NOTE, 0, 1, false}, {NOTE_ON, 1, 0}, Button{false}},
        {Action(Action::Jog, 0), {Binding::CONTROL, 0, 9, true}, {CC, 9, 63}, Relative{-1}},
        {Action(Action::Jog, 0), {Binding::CONTROL, 0, 9, true}, {CC, 9, 65}, Relative{1}},
        {Action(Action::Jog, 0), {Binding::CONTROL, 0, 9, false}, {CC, 9, 1}, Relative{1}},
        {Action(Action::Jog, 0), {Binding::CONTROL, 0, 9, false}, {CC, 9, 127}, Relative{-1}},
        {Action(Action::Jog, 0), {Binding::CONTROL, 0, 9, false}, {CC, 9, 64}, Relative{-64}},
        {Action(Action::Browse), {Binding::CONTROL, 0, 9, false}, {CC, 9, 63}, Relative{63}},
    };
    // Each case gets a fresh controller, so bindings and queued bytes never carry over into the
    // next case.
    for (const Case& c : cases) {
        test::FakeController controller;
        controller.bind(c.action, c.binding);
        (void)controller.tx.send(c.bytes);
        const Pairs pairs = controller.midi.poll();
        ASSERT_EQ(pairs.size(), 1u) << c.action.text();
        EXPECT_EQ(pairs[0].first, c.action);
        EXPECT_EQ(pairs[0].second, c.value) << c.action.text() << ' ' << ::testing::PrintToString(c.bytes);
    }
}

TEST(MidiPoll, AControlBoundTwiceActsTwiceInMapOrderAndOthersDoNothing) {
    test::FakeController controller;
    controller.bind(Action(Action::Cue, 0), {Binding::NOTE, 0, 5, false});
    controller.bind(Action(Action::Volume, 1), {Binding::NOTE, 1, 5, false});  // another channel
    // This has the same kind, channel and note as the Cue binding but with the offset flag set,
    // and it still matches, so the flag takes no part in matching.
    controller.bind(Action(Action::Play, 0), {Binding::NOTE, 0, 5, true});
    controller.receive({NOTE_ON, 5, 127});
    controller.receive({NOTE_ON, 6, 127});  // bound to nothing
    controller.receive({CC, 5, 127});       // another kind
    const Pairs pairs = controller.midi.poll();
    // Only the note-on for channel 0, note 5 matches. It yields one pair per matching entry, in
    // map order.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, Action(Action::Cue, 0));
    EXPECT_EQ(pairs[1].first, Action(Action::Play, 0));
    // Polling drains the queue, so a second poll with nothing received gives nothing.
    EXPECT_TRUE(controller.midi.poll().empty());
}

TEST(MidiPoll, LastMessageDescribesChannelMessagesOnly) {
    test::FakeController controller;
    EXPECT_FALSE(controller.midi.last_message);
    // Channel index 1 is shown one-based as canal 2, and a note-off is described with value 0
    // although its velocity byte is 50.
    controller.receive({NOTE_OFF | 1, 11, 50});
    controller.midi.poll();
    EXPECT_EQ(controller.midi.last_message, "Note 11 · canal 2 · valeur 0");
    controller.receive({0xF8, 0, 0});  // timing clock
    controller.receive({0xC0, 3});
    controller.midi.poll();
    // Neither the 0xF8 byte nor the two-byte 0xC0 message replaces the description, so the earlier
    // note-off stays.
    EXPECT_EQ(controller.midi.last_message, "Note 11 · canal 2 · valeur 0");
}

TEST(MidiLearn, BindsTheFirstUsableMessageAndReplacesOldBindings) {
    test::FakeController controller;
    Midi& midi = controller.midi;
    controller.bind(Action(Action::Crossfader), {Binding::CONTROL, 0, 1, false});  // the action's old control
    controller.bind(Action(Action::Cue, 1), {Binding::CONTROL, 0, 2, false});      // the control's old action
    controller.bind(Action(Action::Play, 0), {Binding::NOTE, 0, 9, false});

    // Arming learn for Crossfader makes the next usable message its binding.
    midi.learn = Action(Action::Crossfader);
    controller.receive({NOTE_ON, 40, 0});   // velocity 0: ignored, the target stays
    // A note-off is not learned either, or the map would hold a note binding instead of control 2.
    controller.receive({NOTE_OFF, 40, 0});
    controller.receive({CC, 2, 0});         // a control change of value 0 is learned
    controller.receive({CC, 2, 90});        // acts normally once learned
    const Pairs pairs = midi.poll();

    // Learning clears learn once a binding is made.
    EXPECT_FALSE(midi.learn);
    // Crossfader's old control 1 and Cue(1)'s hold on control 2 are both removed. Play(0) stays
    // first and the learned entry is appended after it.
    ASSERT_EQ(midi.map.size(), 2u);
    EXPECT_EQ(midi.map[0].action, Action(Action::Play, 0));
    EXPECT_EQ(midi.map[1], (MapEntry{Action(Action::Crossfader), Binding{Binding::CONTROL, 0, 2, false}}));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, Action(Action::Crossfader));
    // The learned message itself yields no pair; only the message received after learning acts.
    EXPECT_EQ(pairs[0].second, Value(Absolute{90 / 127.0f}));
}

TEST(MidiLearn, EncoderCentredOn64IsDetectedForJogAndBrowseOnly) {
    struct Case {
        Action action;
        std::uint8_t first;
        bool offset;
    };
    // The offset flag is set only for Jog and Browse, when the first value lies within 58..70. The
    // cases 58 and 70 are set while 57 and 71 are not, and Volume and Play at 64 stay without the
    // flag.
    const Case cases[] = {
        {Action(Action::Jog, 0), 63, true},   {Action(Action::Jog, 0), 65, true},
        {Action(Action::Jog, 1), 58, true},   {Action(Action::Jog, 1), 70, true},
        {Action(Action::Jog, 0), 57, false},  {Action(Action::Jog, 0), 71, false},
        {Action(Action::Jog, 0), 1, false},   {Action(Action::Jog, 0), 127, false},
        {Action(Action::Browse), 64, true},   {Action(Action::Browse), 1, false},
        {Action(Action::Volume, 0), 64, false}, {Action(Action::Play, 0), 64, false},
    };
    for (const Case& c : cases) {
        test::FakeController controller;
        controller.midi.learn = c.action;
        controller.receive({CC, 30, c.first});
        // The message that is learned gives no pair, whatever the action.
        EXPECT_TRUE(controller.midi.poll().empty());
        const auto bound = controller.midi.binding(c.action);
        ASSERT_TRUE(bound) << c.action.text();
        EXPECT_EQ(bound->offset, c.offset) << c.action.text() << " from " << int(c.first);
    }
}

TEST(MidiLearn, LearnedMapIsSavedToTheFile) {
    testing_support::SavedEnv capture("QUENZO_CAPTURE");
    test_support::TempDir folder;
    test::FakeController controller;
    controller.midi.file = folder.path() / "a" / "b" / "midi.tsv";  // missing folders are made
    controller.midi.learn = Action(Action::HotCue, 1, 3);
    // Learned on channel 4, note 36, this becomes a tab-separated line: action text, status 144
    // (0x90), channel 4, number 36, offset 0.
    controller.receive({NOTE_ON | 4, 36, 100});
    controller.midi.poll();
    controller.midi.wait_saved();
    EXPECT_EQ(config::read_file(*controller.midi.file).value_or(""), "HotCue(1, 3)\t144\t4\t36\t0\n");
    // No other file is left beside midi.tsv in the made folders.
    EXPECT_EQ(test_support::names_in(folder.path() / "a" / "b"), std::set<std::string>{"midi.tsv"});
}

TEST(MidiLed, SendsOnlyChangesToEveryOutput) {
    test::FakeController controller;
    controller.midi.outputs.push_back(std::make_unique<test::RecordingOutput>(controller.sent));  // two outputs
    controller.bind(Action(Action::Play, 0), {Binding::NOTE, 2, 11, false});
    controller.bind(Action(Action::Sync, 0), {Binding::CONTROL, 1, 20, false});
    controller.bind(Action(Action::Pfl, 0), {Binding::PITCH_BEND, 0, 0, false});
    Midi& midi = controller.midi;
    // The first led for an action is always sent; after that only a change in state goes out.
    midi.led(Action(Action::Play, 0), true);
    midi.led(Action(Action::Play, 0), true);
    midi.led(Action(Action::Sync, 0), false);
    midi.led(Action(Action::Play, 0), false);
    midi.led(Action(Action::Pfl, 0), true);   // pitch bend: never
    midi.led(Action(Action::Cue, 0), true);   // unbound
    // Each message appears twice, once per output. On is 127 and off is 0, with the binding's kind
    // and channel in the status: a NOTE on channel 2 gives 0x92 and a CONTROL on channel 1 gives
    // 0xB1. The repeated Play on is dropped, the pitch bend and the unbound Cue send nothing.
    const std::vector<Bytes> expected = {{0x92, 11, 127}, {0x92, 11, 127}, {0xB1, 20, 0}, {0xB1, 20, 0},
                                         {0x92, 11, 0},   {0x92, 11, 0}};
    EXPECT_EQ(*controller.sent, expected);

    // A new map sends every lamp again.
    midi.set_text(midi.to_text());
    controller.sent->clear();
    // Play was last sent off, yet the same off goes out again on both outputs once set_text has
    // replaced the map.
    midi.led(Action(Action::Play, 0), false);
    EXPECT_EQ(controller.sent->size(), 2u);
}

TEST(MidiLed, BindingsNoMessageCanMatchGetNoLamp) {
    test::FakeController controller;
    // Channel 20 lies beyond the sixteen MIDI channels 0..15.
    controller.bind(Action(Action::Play, 0), {Binding::CONTROL, 20, 11, false});
    // The kind here is the raw number 100, not one of the named kinds.
    controller.bind(Action(Action::Cue, 0), {100, 0, 11, false});
    controller.midi.led(Action(Action::Play, 0), true);
    controller.midi.led(Action(Action::Cue, 0), true);
    // Neither lamp is sent on any output.
    EXPECT_TRUE(controller.sent->empty());
}

TEST(MidiMap, BindingFindsTheFirstAndForgetRemovesAll) {
    test::FakeController controller;
    Midi& midi = controller.midi;
    midi.set_text("Play(0)\t144\t0\t11\t0\nCue(0)\t144\t0\t12\t0\nPlay(0)\t176\t0\t3\t0\n");
    ASSERT_EQ(midi.map.size(), 3u);
    // binding returns the earliest entry, the note 11 one, although Play(0) has control 3 further
    // down.
    EXPECT_EQ(midi.binding(Action(Action::Play, 0)), (Binding{Binding::NOTE, 0, 11, false}));
    EXPECT_FALSE(midi.binding(Action(Action::Play, 1)));
    // forget removes every entry of the action, leaving only Cue(0).
    midi.forget(Action(Action::Play, 0));
    ASSERT_EQ(midi.map.size(), 1u);
    EXPECT_EQ(midi.map[0].action, Action(Action::Cue, 0));
}

class MidiFile : public testing_support::TempHome {};

TEST_F(MidiFile, LivesBesideTheSettingsUnlessCapturing) {
    // The map file is midi.tsv in the settings folder.
    EXPECT_EQ(midi_file(), settings_dir() / "midi.tsv");
    ::setenv("QUENZO_CAPTURE", "", 1);
    // QUENZO_CAPTURE set, even to an empty value, gives no map file.
    EXPECT_FALSE(midi_file());
    ::unsetenv("QUENZO_CAPTURE");
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    // With neither HOME nor XDG_CONFIG_HOME set, midi_file gives nothing either.
    EXPECT_FALSE(midi_file());
}

TEST_F(MidiFile, OpenReadsTheMapAndSetTextReplacesIt) {
    const auto file = settings_dir() / "midi.tsv";
    // The CRLF ending is accepted and the nonsense line is skipped, leaving one entry.
    write_bytes(file, "Play(0)\t144\t0\t11\t0\r\nnonsense\n");
    // With MidiApi::None no ports are listed or opened.
    Midi midi = Midi::open(platform::Repainter(), file, platform::MidiApi::None);
    EXPECT_TRUE(midi.port_names.empty());
    EXPECT_TRUE(midi.inputs.empty());
    ASSERT_EQ(midi.map.size(), 1u);
    EXPECT_EQ(read_bytes(file), "Play(0)\t144\t0\t11\t0\r\nnonsense\n");  // opening writes nothing

    // set_text returns how many lines it read, here 1, and saves only those lines.
    EXPECT_EQ(midi.set_text("Crossfader\t176\t0\t7\t0\nbad\n"), 1u);
    midi.wait_saved();
    EXPECT_EQ(read_bytes(file), "Crossfader\t176\t0\t7\t0\n");
    // Text with nothing valid still replaces the map, so the saved file is empty.
    EXPECT_EQ(midi.set_text("nothing valid"), 0u);
    midi.wait_saved();
    EXPECT_EQ(read_bytes(file), "");
}

TEST_F(MidiFile, AnUnreadableOrNonUtf8FileGivesAnEmptyMap) {
    const auto file = settings_dir() / "midi.tsv";
    // A single 0xff byte, not valid UTF-8, empties the whole map, including the valid line before
    // it.
    write_bytes(file, "Play(0)\t144\t0\t11\t0\n\xff\n");
    EXPECT_TRUE(Midi::open(platform::Repainter(), file, platform::MidiApi::None).map.empty());
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);  // a folder
    EXPECT_TRUE(Midi::open(platform::Repainter(), file, platform::MidiApi::None).map.empty());
    // An absent file gives an empty map as well.
    EXPECT_TRUE(Midi::open(platform::Repainter(), settings_dir() / "absent.tsv", platform::MidiApi::None).map.empty());
}

// A map file that is there but cannot be read, or holds bytes this program never writes, may hold
// a whole controller's mapping: the session's changes are not saved over it.
TEST_F(MidiFile, AFileThatCannotBeReadIsNeverSavedOver) {
    const auto file = settings_dir() / "midi.tsv";
    struct Case {
        const char* name;
        std::string bytes;
        bool locked;  // no read right
    };
    const Case cases[] = {
        {"no read right", "Play(0)\t144\t0\t11\t0\n", true},
        {"not UTF-8", "Play(0)\t144\t0\t11\t0\nCue(0)\t144\t0\t12\t0\t\xe9\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(file, c.bytes);
        // Mode 0 takes away the read right. The other case keeps 0600, so only its content is at
        // fault.
        ASSERT_EQ(::chmod(file.c_str(), c.locked ? 0 : 0600), 0);
        {
            const test_support::FilePermissionsHold hold;
            ASSERT_TRUE(hold.ok());
            Midi midi = Midi::open(platform::Repainter(), file, platform::MidiApi::None);
            EXPECT_TRUE(midi.map.empty());
            EXPECT_TRUE(midi.file_unreadable);
            // Both set_text and forget change the map, yet neither of them writes the file.
            EXPECT_EQ(midi.set_text("Crossfader\t176\t0\t7\t0\n"), 1u);
            midi.forget(Action(Action::Crossfader));
        }
        // The read right is restored so the untouched bytes can be checked.
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        EXPECT_EQ(read_bytes(file), c.bytes);
    }
    write_bytes(file, "Play(0)\t144\t0\t11\t0\n");
    // A readable valid file and an absent file both leave file_unreadable clear.
    EXPECT_FALSE(Midi::open(platform::Repainter(), file, platform::MidiApi::None).file_unreadable);
    EXPECT_FALSE(Midi::open(platform::Repainter(), settings_dir() / "absent.tsv", platform::MidiApi::None).file_unreadable);
}

// Two programs on one midi.tsv, and hand edits: the map file is read once, and each change of
// the map (a control learned, an action forgotten) is made in the file as it stands then, so that
// the bindings the other side wrote stay; a mapping opened replaces the file whole.
TEST_F(MidiFile, EachChangeIsMadeInTheFileAsItStandsThen) {
    const auto file = settings_dir() / "midi.tsv";
    write_bytes(file, "Play(0)\t144\t0\t11\t0\nCue(0)\t144\t0\t12\t0\n");
    Midi a = Midi::open(platform::Repainter(), file, platform::MidiApi::None);
    Midi b = Midi::open(platform::Repainter(), file, platform::MidiApi::None);
    // Each Midi gets its own channel, so bytes reach one program without the other.
    auto [to_a, a_incoming] = platform::channel<Bytes>();
    a.incoming = std::move(a_incoming);
    auto [to_b, b_incoming] = platform::channel<Bytes>();
    b.incoming = std::move(b_incoming);

    a.learn = Action(Action::Sync, 0);
    (void)to_a.send(Bytes{NOTE_ON, 20, 127});
    a.poll();
    a.wait_saved();
    // b's map still holds Cue(0), but its forget edits the file as a left it, so a's Sync(0)
    // stays.
    b.forget(Action(Action::Cue, 0));
    b.wait_saved();
    EXPECT_EQ(read_bytes(file), "Play(0)\t144\t0\t11\t0\nSync(0)\t144\t0\t20\t0\n") << "both changes kept";
    EXPECT_EQ(b.map.size(), 1u) << "the file is not read back";

    // A binding added by hand stays; a control learned takes the place of the file's binding of it.
    write_bytes(file, "Play(0)\t144\t0\t11\t0\nSync(0)\t144\t0\t20\t0\nCrossfader\t176\t0\t7\t0\n");
    b.learn = Action(Action::Play, 1);
    (void)to_b.send(Bytes{NOTE_ON, 11, 127});
    b.poll();
    b.wait_saved();
    // Learning gives note 11 to Play(1), appended last, so the file's Play(0) line for that note
    // goes, while the hand-added Crossfader line stays.
    EXPECT_EQ(read_bytes(file), "Sync(0)\t144\t0\t20\t0\nCrossfader\t176\t0\t7\t0\nPlay(1)\t144\t0\t11\t0\n");

    // A mapping opened replaces the file whole, and the other program's next change goes into it.
    a.set_text("Master\t176\t0\t1\t0\n");
    a.wait_saved();
    // Sync(0) is no longer in a's replaced file, so b's forget leaves the file as a wrote it.
    b.forget(Action(Action::Sync, 0));
    b.wait_saved();
    EXPECT_EQ(read_bytes(file), "Master\t176\t0\t1\t0\n");

    // Bytes this program never writes: the file is not rewritten, and the failure is said.
    const std::string foreign = "Master\t176\t0\t1\t0\n\xe9\n";
    write_bytes(file, foreign);
    // The 0xe9 byte makes the file unreadable as UTF-8, so the forget's save is refused and
    // reported.
    a.forget(Action(Action::Master));
    a.wait_saved();
    EXPECT_EQ(a.take_save_failure(), "ce n'est pas un texte UTF-8");
    EXPECT_EQ(read_bytes(file), foreign);
}

TEST_F(MidiFile, ASaveThatCannotWriteLeavesTheOldFile) {
    const auto file = settings_dir() / "midi.tsv";
    write_bytes(file, "Play(0)\t144\t0\t11\t0\n");
    Midi midi = Midi::open(platform::Repainter(), file, platform::MidiApi::None);
    {
        const test_support::FileSizeLimit full(4);  // a full disk
        ASSERT_TRUE(full.ok());
        midi.set_text("Crossfader\t176\t0\t7\t0\n");
        midi.wait_saved();
        // The failed write is reported as disque plein.
        EXPECT_EQ(midi.take_save_failure(), "disque plein");
        EXPECT_EQ(midi.take_save_failure(), std::nullopt) << "said once";
    }
    // The file keeps its old content, while the map in memory holds the new text's Crossfader.
    EXPECT_EQ(read_bytes(file), "Play(0)\t144\t0\t11\t0\n");
    EXPECT_EQ(midi.map.size(), 1u);
    EXPECT_EQ(midi.map[0].action, Action(Action::Crossfader));
}

// Random bytes, as any client could send them, go through polling in and out of learning without
// harm, absolute values stay within 0..1, and whatever they bind stays within what a message can
// hold.
TEST(MidiProperty, RandomBytesNeverBreakPolling) {
    // A fixed seed makes every run send the same bytes.
    std::mt19937 random(77);
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths of 0 to 6 cover empty, short and overlong messages.
    std::uniform_int_distribution<int> length(0, 6);
    const auto actions = Action::all();
    test::FakeController controller;
    Midi& midi = controller.midi;
    // Browse on channel 15, number 127 sits at the top of both ranges, and Jog(0) carries the
    // offset flag.
    midi.map = parse_map("Play(0)\t144\t0\t11\t0\nCrossfader\t176\t0\t7\t0\nJog(0)\t176\t0\t8\t1\n"
                         "Pitch(1)\t224\t0\t0\t0\nBrowse\t176\t15\t127\t0\n");
    for (int round = 0; round < 20000; ++round) {
        Bytes bytes(static_cast<std::size_t>(length(random)));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
        // Every 97th round arms learning for another action, cycling through Action::all().
        if (round % 97 == 0) midi.learn = actions[static_cast<std::size_t>(round) % actions.size()];
        (void)controller.tx.send(std::move(bytes));
        // Polling every tenth round lets up to ten messages queue between polls.
        if (round % 10 == 0) {
            for (const auto& [action, value] : midi.poll()) {
                if (const auto* absolute = std::get_if<Absolute>(&value)) {
                    EXPECT_GE(absolute->value, 0.0f);
                    EXPECT_LE(absolute->value, 1.0f);
                }
            }
        }
    }
    // Learning may have bound actions to random bytes, yet every binding stays within channels
    // 0..15 and numbers 0..127.
    for (const MapEntry& entry : midi.map) {
        EXPECT_LE(entry.binding.channel, 15);
        EXPECT_LE(entry.binding.number, 127);
    }
}

}  // namespace
}  // namespace midi
