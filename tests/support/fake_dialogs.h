#pragma once
// Test helper: file dialogs that answer from a script instead of showing anything, and remember
// what they were asked.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/dialogs.h"

namespace test_support {

class FakeDialogs final : public platform::desktop::Dialogs {
public:
    enum class Kind { Open, Save, Folder };
    struct Asked {
        Kind kind;
        platform::desktop::DialogOptions options;
    };

    // The answer of the next dialog; with none queued a dialog is cancelled.
    void answer(platform::desktop::DialogChoice choice) { answers_.push_back(std::move(choice)); }

    platform::desktop::DialogChoice open_file(const platform::desktop::DialogOptions& options) override { return show(Kind::Open, options); }
    platform::desktop::DialogChoice save_file(const platform::desktop::DialogOptions& options) override { return show(Kind::Save, options); }
    platform::desktop::DialogChoice choose_folder(const platform::desktop::DialogOptions& options) override {
        return show(Kind::Folder, options);
    }

    std::vector<Asked> asked;

private:
    platform::desktop::DialogChoice show(Kind kind, const platform::desktop::DialogOptions& options) {
        asked.push_back({kind, options});
        if (answers_.empty()) return std::nullopt;
        auto choice = std::move(answers_.front());
        answers_.pop_front();
        return choice;
    }

    std::deque<platform::desktop::DialogChoice> answers_;
};

}  // namespace test_support
