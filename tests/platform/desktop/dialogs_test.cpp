// The desktop dialogs: the arguments each program gets, how its exit and output become a choice,
// the fallback to kdialog and the error without either, over stand-in programs; then the real zenity
// on a virtual display, answered by typing a path (run under scripts/virtual-display).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "analysis/fixtures.h"
#include "platform/desktop/dialogs.h"
#include "config/temp_home.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A folder of stand-in dialog programs: each records its arguments, prints the answer it was given
// and exits with the given code.
class StandIns {
public:
    void install(const std::string& name) {
        const auto script = dir_ / name;
        std::ofstream(script) << "#!/bin/sh\n"
                                 "here=$(dirname \"$0\")\n"
                                 "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$here/args\"\n"
                                 "printf '%s' \"$(basename \"$0\")\" > \"$here/ran\"\n"
                                 "cat \"$here/answer\"\n"
                                 "exit $(cat \"$here/code\")\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    void answer(const std::string& output, int code) {
        std::ofstream(dir_ / "answer", std::ios::binary) << output;
        std::ofstream(dir_ / "code") << code;
    }
    // The arguments the last program ran with.
    std::vector<std::string> args() const {
        std::ifstream in(dir_ / "args", std::ios::binary);
        std::vector<std::string> out;
        std::string arg;
        while (std::getline(in, arg, '\0')) out.push_back(arg);
        return out;
    }
    std::string ran() const {
        std::ifstream in(dir_ / "ran");
        std::string name;
        in >> name;
        return name;
    }
    std::unique_ptr<platform::desktop::Dialogs> dialogs() const { return platform::desktop::desktop_dialogs(dir_.path().string()); }

private:
    test_support::TempDir dir_;
};

// A folder every machine has, for the dialogs to start in.
const std::filesystem::path TMP = std::filesystem::temp_directory_path();
const platform::desktop::DialogOptions LIBRARY{"Ouvrir", platform::desktop::FileFilter{"Bibliothèque iTunes", {"xml"}}, "", TMP};

TEST(DesktopDialogs, EachDialogGetsItsArgumentsUnchangedAndNoShell) {
    StandIns stand_ins;
    stand_ins.install("zenity");
    stand_ins.answer("/x\n", 0);
    auto dialogs = stand_ins.dialogs();

    ASSERT_TRUE(dialogs->open_file(LIBRARY));
    EXPECT_EQ(stand_ins.args(), (std::vector<std::string>{"--file-selection", "--title=Ouvrir", "--filename=" + (TMP / "").string(),
                                                          "--file-filter=Bibliothèque iTunes | *.xml *.XML"}));

    const platform::desktop::DialogOptions save{"", platform::desktop::FileFilter{"Configuration Quenzo", {"quenzo"}},
                                       "Ma config $(touch x); `id` 'a'.quenzo", TMP};
    ASSERT_TRUE(dialogs->save_file(save));
    EXPECT_EQ(stand_ins.args(),
              (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                        "--filename=" + (TMP / "Ma config $(touch x); `id` 'a'.quenzo").string(),
                                        "--file-filter=Configuration Quenzo | *.quenzo *.QUENZO"}));

    testing_support::SavedEnv home("HOME");
    ::unsetenv("HOME");
    ASSERT_TRUE(dialogs->choose_folder({"", std::nullopt, "", std::nullopt}));
    EXPECT_EQ(stand_ins.args(), (std::vector<std::string>{"--file-selection", "--directory"}))
        << "without a folder or a home folder, the program's own choice";
}

TEST(DesktopDialogs, TheExitAndTheOutputBytesMakeTheChoice) {
    StandIns stand_ins;
    stand_ins.install("zenity");
    auto dialogs = stand_ins.dialogs();
    struct Case {
        std::string output;
        int code;
        std::optional<std::string> chosen;  // absent: nothing chosen
        bool error = false;
    };
    const Case cases[] = {
        {"/musique/Library.xml\n", 0, "/musique/Library.xml"},
        {"/musique/sans fin de ligne.xml", 0, "/musique/sans fin de ligne.xml"},
        {"/musique/\xE9t\xE9/caf\xE9.xml\n", 0, "/musique/\xE9t\xE9/caf\xE9.xml"},  // Latin-1 bytes stay bytes
        {"/musique/deux\nlignes.xml\n", 0, "/musique/deux\nlignes.xml"},          // only the last line feed goes
        {"", 1, std::nullopt},                                                     // cancelled
        {"/ignore.xml\n", 1, std::nullopt},
        {"\n", 0, std::nullopt},
        {"", 5, std::nullopt, true},
        {"", 255, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " output " << c.output);
        stand_ins.answer(c.output, c.code);
        const auto choice = dialogs->open_file(LIBRARY);
        if (c.error) {
            ASSERT_FALSE(choice);
            EXPECT_NE(choice.error().find(std::to_string(c.code)), std::string::npos) << choice.error();
            continue;
        }
        ASSERT_TRUE(choice) << choice.error();
        ASSERT_EQ(choice->has_value(), c.chosen.has_value());
        if (c.chosen) {
            EXPECT_EQ((*choice)->native(), *c.chosen);
        }
    }
}

TEST(DesktopDialogs, KdialogStandsInForAMissingZenity) {
    StandIns stand_ins;
    stand_ins.install("kdialog");
    stand_ins.answer("/musique/A.xml\n", 0);
    auto dialogs = stand_ins.dialogs();

    auto choice = dialogs->open_file(LIBRARY);
    ASSERT_TRUE(choice && *choice);
    EXPECT_EQ(**choice, "/musique/A.xml");
    EXPECT_EQ(stand_ins.ran(), "kdialog");
    EXPECT_EQ(stand_ins.args(), (std::vector<std::string>{"--title", "Ouvrir", "--getopenfilename", (TMP / "").string(),
                                                          "Bibliothèque iTunes (*.xml *.XML)"}));

    ASSERT_TRUE(dialogs->save_file({"", platform::desktop::FileFilter{"Mapping MIDI Quenzo", {"quenzo-midi"}}, "Mon contrôleur.quenzo-midi", TMP}));
    EXPECT_EQ(stand_ins.args(), (std::vector<std::string>{"--getsavefilename", (TMP / "Mon contrôleur.quenzo-midi").string(),
                                                          "Mapping MIDI Quenzo (*.quenzo-midi *.QUENZO-MIDI)"}));
    ASSERT_TRUE(dialogs->choose_folder({"", std::nullopt, "", TMP}));
    EXPECT_EQ(stand_ins.args(), (std::vector<std::string>{"--getexistingdirectory", (TMP / "").string()}));

    stand_ins.answer("", 1);
    choice = dialogs->choose_folder({});
    ASSERT_TRUE(choice);
    EXPECT_FALSE(*choice) << "cancelled";

    stand_ins.install("zenity");
    ASSERT_TRUE(dialogs->open_file(LIBRARY));
    EXPECT_EQ(stand_ins.ran(), "zenity") << "zenity first when both are there";
}

// Each dialog starts in the folder it is given, the nearest existing one above it when that one is
// not made yet, and the home folder when it is given none: never in the program's current folder.
TEST(DesktopDialogs, EachDialogStartsInItsFolderElseTheHomeFolder) {
    test_support::TempDir dir;
    const std::filesystem::path home = dir / "maison";
    const std::filesystem::path music = dir / "Musique é";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(music);
    testing_support::SavedEnv saved_home("HOME");
    ::setenv("HOME", home.c_str(), 1);
    using Folder = std::optional<std::filesystem::path>;
    struct Case {
        const char* name;
        Folder folder;
        std::filesystem::path start;  // the folder entered
    };
    const Case cases[] = {
        {"the music folder", music, music},
        {"as completion writes it", music.string() + "/", music},
        {"with a doubled separator", music.string() + "//", music},
        {"a recordings folder not made yet", music / "Quenzo" / "Mixes", music},
        {"the root", std::filesystem::path("/"), "/"},
        {"no folder: the home folder", std::nullopt, home},
        {"an empty one: the home folder", std::filesystem::path(), home},
        {"a relative one of nothing: the home folder", std::filesystem::path("nulle-part-quenzo/x"), home},
    };
    for (const std::string program : {"zenity", "kdialog"}) {
        StandIns stand_ins;
        stand_ins.install(program);
        stand_ins.answer("", 1);
        auto dialogs = stand_ins.dialogs();
        // zenity takes the start as "--filename=…", kdialog as an argument of its own.
        auto passed = [&](const std::filesystem::path& start) {
            const auto args = stand_ins.args();
            const std::string arg = program == "zenity" ? "--filename=" + start.string() : start.string();
            return std::find(args.begin(), args.end(), arg) != args.end();
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << program << ": " << c.name);
            ASSERT_TRUE(dialogs->open_file({"", std::nullopt, "", c.folder}));
            EXPECT_TRUE(passed(c.start / "")) << testing::PrintToString(stand_ins.args());
            ASSERT_TRUE(dialogs->choose_folder({"", std::nullopt, "", c.folder}));
            EXPECT_TRUE(passed(c.start / "")) << testing::PrintToString(stand_ins.args());
            ASSERT_TRUE(dialogs->save_file({"", std::nullopt, "Ma configuration.quenzo", c.folder}));
            EXPECT_TRUE(passed(c.start / "Ma configuration.quenzo")) << testing::PrintToString(stand_ins.args());
        }
    }
}

TEST(DesktopDialogs, WithoutEitherProgramTheErrorSaysWhy) {
    test_support::TempDir empty;
    auto dialogs = platform::desktop::desktop_dialogs(empty.path().string() + ":" + (empty / "absent").string());
    for (const auto& choice : {dialogs->open_file(LIBRARY), dialogs->save_file(LIBRARY), dialogs->choose_folder(LIBRARY)}) {
        ASSERT_FALSE(choice);
        EXPECT_EQ(choice.error(), platform::desktop::NO_DIALOG_PROGRAM);
    }
}

// --- the real zenity, on a virtual display ---

bool on_screen() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0' && fixtures::run("command -v zenity && command -v xdotool");
}

// Output of a command (no shell involved in what it is given: the arguments are fixed).
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Shows a dialog titled `title` on another thread, waits for its window, types `keys` into it and
// returns what the dialog gave; a dialog still open after 20 s is closed and fails the test.
platform::desktop::DialogChoice answer(const std::function<platform::desktop::DialogChoice(platform::desktop::Dialogs&)>& show,
                              const std::string& title, const std::vector<std::string>& xdotool) {
    auto dialogs = platform::desktop::desktop_dialogs();
    auto shown = std::async(std::launch::async, [&] { return show(*dialogs); });
    std::string window;
    for (int i = 0; i < 200 && window.empty(); ++i) {
        window = output_of("xdotool search --name '^" + title + "$' 2>/dev/null | head -n 1");
        if (window.empty()) std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(window.empty()) << "no dialog window";
    std::this_thread::sleep_for(700ms);  // the file chooser takes keys once it has drawn itself
    fixtures::run("xdotool windowfocus --sync " + window);
    for (const auto& step : xdotool) fixtures::run("xdotool " + step);
    if (shown.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "the dialog did not close";
        fixtures::run("xdotool windowkill " + window);
    }
    return shown.get();
}

// A French keyboard on the display while it lives, then the layout it had: "è" is then a key of its
// own, so xdotool types it without remapping a spare key, which a dialog starved by a busy machine
// reads with the old map and so loses the letter.
class FrenchKeyboard {
public:
    FrenchKeyboard() {
        const std::string query = output_of("setxkbmap -query 2>/dev/null");
        if (const auto at = query.find("layout:"); at != std::string::npos) {
            const auto start = query.find_first_not_of(' ', at + 7);
            layout_ = query.substr(start, query.find('\n', start) - start);
        }
        active_ = !layout_.empty() && fixtures::run("setxkbmap -layout fr");
    }
    ~FrenchKeyboard() {
        if (active_) fixtures::run("setxkbmap -layout " + fixtures::q(layout_));
    }
    FrenchKeyboard(const FrenchKeyboard&) = delete;
    FrenchKeyboard& operator=(const FrenchKeyboard&) = delete;

private:
    std::string layout_;
    bool active_ = false;
};

TEST(DesktopDialogsOnScreen, ZenityIsAnsweredByTypingAPath) {
    if (!on_screen()) GTEST_SKIP() << "needs a display, zenity and xdotool (scripts/virtual-display)";
    test_support::TempDir dir;
    const auto library = dir / "Bibliothèque.xml";
    std::ofstream(library) << "<plist/>";

    // xdotool types a letter missing from the keyboard map by remapping a key for it, which the
    // dialog now and then reads before the new map: "è" is put on the keyboard first, and a lost
    // letter is still typed again, up to three times in all (a path the layer mangled stays wrong at
    // every try).
    const FrenchKeyboard keyboard;
    auto open_typed = [&] {
        return answer(
            [&](platform::desktop::Dialogs& d) {
                return d.open_file({"Quenzo essai ouvrir", platform::desktop::FileFilter{"Bibliothèque iTunes", {"xml"}}, "", dir.path()});
            },
            "Quenzo essai ouvrir", {"type --delay 15 " + fixtures::q(library), "key Return"});
    };
    auto opened = open_typed();
    for (int attempt = 1; attempt < 3 && opened && *opened && **opened != library; ++attempt) opened = open_typed();
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(*opened);
    EXPECT_EQ(**opened, library);

    const auto saved = answer(
        [&](platform::desktop::Dialogs& d) {
            return d.save_file({"Quenzo essai enregistrer", platform::desktop::FileFilter{"Configuration Quenzo", {"quenzo"}},
                                "Ma configuration.quenzo", dir.path()});
        },
        "Quenzo essai enregistrer", {"key Return"});
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(*saved);
    EXPECT_EQ(**saved, dir / "Ma configuration.quenzo") << "the suggested name in the start folder";

    // A name typed after "./" is taken in the folder the dialog started in: the given one, else the
    // home folder (not the program's current folder). (Typed without it, the chooser searches.)
    const auto here = dir / "ici.xml";
    std::ofstream(here) << "<plist/>";
    const auto in_start = answer(
        [&](platform::desktop::Dialogs& d) { return d.open_file({"Quenzo essai depart", std::nullopt, "", dir.path()}); },
        "Quenzo essai depart", {"type --delay 15 ./ici.xml", "key Return"});
    ASSERT_TRUE(in_start) << in_start.error();
    ASSERT_TRUE(*in_start);
    EXPECT_EQ(**in_start, here);
    {
        test_support::TempDir home;
        std::ofstream(home / "maison.xml") << "<plist/>";
        testing_support::SavedEnv saved_home("HOME");
        ::setenv("HOME", home.path().c_str(), 1);
        const auto in_home = answer(
            [&](platform::desktop::Dialogs& d) { return d.open_file({"Quenzo essai maison", std::nullopt, "", std::nullopt}); },
            "Quenzo essai maison", {"type --delay 15 ./maison.xml", "key Return"});
        ASSERT_TRUE(in_home) << in_home.error();
        ASSERT_TRUE(*in_home);
        EXPECT_EQ(**in_home, home / "maison.xml");
    }

    const auto cancelled = answer(
        [&](platform::desktop::Dialogs& d) { return d.open_file({"Quenzo essai annuler", std::nullopt, "", dir.path()}); },
        "Quenzo essai annuler", {"key Escape"});
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_FALSE(*cancelled) << "Escape cancels: nothing chosen";
}

}  // namespace
