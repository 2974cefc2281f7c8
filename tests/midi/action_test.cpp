// The learnable actions: their list, text forms, parsing, labels and equality.

#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "midi/action.h"

namespace midi {
namespace {

// The expected entries fix the list's layout: deck 0's actions fill 0 to 51 and deck 1's start at
// 52 and end at 103. The 14 actions bound to no deck fill 104 to 117, so 52 + 52 + 14 = 118.
// Display order need not follow the second field: Eq(0, 2) at 10 comes before Eq(0, 0) at 12.
TEST(Action, AllListsTheLearnableActionsInDisplayOrder) {
    const auto all = Action::all();
    // ASSERT rather than EXPECT, so a shorter list stops the test before the indexing below runs
    // past its end.
    ASSERT_EQ(all.size(), 118u);
    const std::pair<std::size_t, std::string> expected[] = {
        {0, "Play(0)"},     {4, "Load(0)"},       {5, "Jog(0)"},          {10, "Eq(0, 2)"},
        {12, "Eq(0, 0)"},   {13, "HotCue(0, 0)"}, {17, "Loop(0, 0)"},     {23, "LoopOff(0)"},
        {28, "NudgePlus(0)"}, {29, "Fx(0, 0)"},   {32, "FxAmount(0, 0)"}, {35, "GeqOn(0)"},
        {36, "Geq(0, 0)"},  {51, "Geq(0, 15)"},   {52, "Play(1)"},        {103, "Geq(1, 15)"},
        {104, "Crossfader"}, {105, "CrossA"},     {108, "Master"},        {111, "ListPlay"},
        {115, "Browse"},    {117, "BrowseDown"},
    };
    // Streaming the index names the failing entry.
    for (const auto& [index, text] : expected) EXPECT_EQ(all[index].text(), text) << index;
}

TEST(Action, EveryTextFormIsDistinctAndParsesBackToItsAction) {
    std::set<std::string> texts;
    for (const Action& action : Action::all()) {
        const std::string text = action.text();
        // insert's second member is false when the text is already in the set, so two actions
        // sharing a text fail here.
        EXPECT_TRUE(texts.insert(text).second) << text;
        const auto parsed = Action::parse(text);
        // ASSERT stops before an empty result is dereferenced.
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, action) << text;
        EXPECT_EQ(parsed->text(), text);
    }
}

// A two-field kind prints deck then second field, separated by ", ". A one-field kind prints only
// its deck in parentheses, and a deck-free kind prints its bare name.
TEST(Action, TextFormsNameDeckAndSecondField) {
    EXPECT_EQ(Action(Action::HotCue, 1, 3).text(), "HotCue(1, 3)");
    EXPECT_EQ(Action(Action::Crossfader).text(), "Crossfader");
    EXPECT_EQ(Action(Action::Sync, 1).text(), "Sync(1)");
    EXPECT_EQ(Action(Action::FxAmount, 1, 0).text(), "FxAmount(1, 0)");
}

// Each text is one small change from a valid one: wrong case, stray or missing spaces, a newline,
// leading zero, negative or third deck, an unclosed or empty bracket, or arguments on a deck-free
// kind. Some give a second field past its range: HotCue takes 0 to 3, Loop 0 to 5, Fx and Eq 0 to
// 2, and Geq 0 to 15.
TEST(Action, ParseAcceptsOnlyTheListedTextsExactly) {
    for (const char* text : {"", "Play", "Play(2)", "play(0)", "PLAY(0)", " Play(0)", "Play(0) ", "Play( 0)",
                             "HotCue(0,3)", "HotCue(0, 4)", "HotCue(0,  3)", "Loop(0, 6)", "Fx(1, 3)",
                             "Eq(0, 3)", "Geq(0, 16)", "Crossfader(0)", "Crossfader ", "Play(00)",
                             "Play(0)\n", "Play(-1)", "Play(0", "BrowseDown()", "Pitch(0, 0)"}) {
        EXPECT_FALSE(Action::parse(text)) << '"' << text << '"';
    }
}

// The second field becomes what it counts. Hot cue 3 shows as "Hot cue 4", from one. Loop 0 and 5
// give ½ and 16 beats, and Geq 0 and 8 give 25 Hz and 1k Hz. The deck never appears: Loop on deck
// 1 reads like deck 0.
TEST(Action, LabelsInsertTheSlotSizeEffectOrBand) {
    const std::pair<Action, std::string> cases[] = {
        {{Action::Play, 0}, "Lecture / pause"},
        {{Action::HotCue, 0, 3}, "Hot cue 4"},
        {{Action::Loop, 0, 0}, "Boucle ½ temps"},
        {{Action::Loop, 1, 5}, "Boucle 16 temps"},
        {{Action::Fx, 0, 1}, "Effet echo (marche)"},
        {{Action::FxAmount, 0, 2}, "Dosage flanger"},
        {{Action::Eq, 0, 2}, "EQ aigus"},
        {{Action::Eq, 0, 1}, "EQ médiums"},
        {{Action::Geq, 0, 0}, "Égaliseur 25 Hz"},
        {{Action::Geq, 0, 8}, "Égaliseur 1k Hz"},
        {{Action::NudgeMinus, 0}, "Nudge \u2212"},
        {{Action::Master}, "Volume master"},
        {{Action::ListStop}, "Lecture simple : arrêt"},
    };
    for (const auto& [action, label] : cases) EXPECT_EQ(action.label(), label) << action.text();
}

// Deck 0 becomes "Platine A" and deck 1 "Platine B", joined by " · ". Deck-free actions keep their
// plain label.
TEST(Action, MidiLabelPrefixesTheDeckOfDeckBoundActionsOnly) {
    EXPECT_EQ(midi_label(Action(Action::Play, 0)), "Platine A · Lecture / pause");
    EXPECT_EQ(midi_label(Action(Action::Geq, 1, 0)), "Platine B · Égaliseur 25 Hz");
    EXPECT_EQ(midi_label(Action(Action::Jog, 1)), "Platine B · Jog wheel");
    EXPECT_EQ(midi_label(Action(Action::ListStop)), "Lecture simple : arrêt");
    EXPECT_EQ(midi_label(Action(Action::Crossfader)), "Crossfader");
}

// Each pair differs in exactly one of kind, deck and second field.
TEST(Action, EqualityComparesKindDeckAndSecondField) {
    EXPECT_NE(Action(Action::Loop, 0, 0), Action(Action::Loop, 0, 1));
    EXPECT_NE(Action(Action::Play, 0), Action(Action::Play, 1));
    EXPECT_NE(Action(Action::Play, 0), Action(Action::Cue, 0));
    EXPECT_EQ(Action(Action::Master), Action(Action::Master));
    // Fields an action does not have take no part.
    EXPECT_EQ(Action(Action::Master, 1, 3), Action(Action::Master));
    EXPECT_EQ(Action(Action::Play, 1, 3), Action(Action::Play, 1));
}

// deck_bound returns a bool, which adds as 0 or 1. Casting every int below KIND_COUNT to Kind
// counts each kind once.
TEST(Action, DeckBoundAreThe23FirstKinds) {
    std::size_t deck_bound = 0;
    for (int kind = 0; kind < static_cast<int>(Action::KIND_COUNT); ++kind) {
        deck_bound += Action::deck_bound(static_cast<Action::Kind>(kind));
    }
    EXPECT_EQ(deck_bound, 23u);
    EXPECT_TRUE(Action(Action::Jog, 0).deck_bound());
    EXPECT_FALSE(Action(Action::Crossfader).deck_bound());
}

// The last field is the offset flag. It takes part in == but not in matches, which compares only
// kind, channel and number.
TEST(Binding, OffsetTakesNoPartInMatching) {
    const Binding plain{Binding::CONTROL, 2, 7, false};
    const Binding encoder{Binding::CONTROL, 2, 7, true};
    EXPECT_NE(plain, encoder);
    EXPECT_TRUE(plain.matches(Binding::CONTROL, 2, 7));
    EXPECT_TRUE(encoder.matches(Binding::CONTROL, 2, 7));
    EXPECT_FALSE(encoder.matches(Binding::NOTE, 2, 7));
    EXPECT_FALSE(encoder.matches(Binding::CONTROL, 3, 7));
    EXPECT_FALSE(encoder.matches(Binding::CONTROL, 2, 8));
}

// Channels are stored from 0 and shown from 1, so 0 gives "canal 1" and 15 gives "canal 16". Pitch
// bend has no number in its text.
TEST(Binding, DescribeShowsTheChannelFromOne) {
    EXPECT_EQ(describe(Binding::NOTE, 0, 11), "Note 11 · canal 1");
    EXPECT_EQ(describe(Binding::CONTROL, 15, 7), "CC 7 · canal 16");
    EXPECT_EQ(describe(Binding::PITCH_BEND, 1, 0), "Pitch bend · canal 2");
}

}  // namespace
}  // namespace midi
