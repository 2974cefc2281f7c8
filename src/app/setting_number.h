#pragma once
// Numbers stored as text in the settings file.

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace app {

// `text` read whole as a decimal `T`, a single leading "+" accepted as a decimal reader expects;
// absent when empty, signed twice or not wholly a number.
template <typename T>
std::optional<T> setting_number(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace app
