// Test helper: a property-list handler that writes every event it receives as a line of text,
// so that two readings can be compared whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/plist/plist.h"

namespace test_support {

class PlistLog : public platform::plist::Handler {
public:
    std::string text;
    void begin_dict() override { text += "{\n"; }
    void key(std::string_view k) override { text += fmt::format("key {:?}\n", k); }
    void end_dict() override { text += "}\n"; }
    void begin_array() override { text += "[\n"; }
    void end_array() override { text += "]\n"; }
    void string(std::string_view s) override { text += fmt::format("string {:?}\n", s); }
    void integer(const platform::plist::Integer& i) override {
        text += fmt::format("integer {} {} {}\n", i.negative, static_cast<std::uint64_t>(i.magnitude), i.too_large);
    }
    void boolean(bool b) override { text += fmt::format("bool {}\n", b); }
    void other(platform::plist::Other::Kind k) override { text += fmt::format("other {}\n", static_cast<int>(k)); }
    void restart() override { text.clear(); }
};

}  // namespace test_support
