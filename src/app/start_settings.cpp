#include "app/start_settings.h"

#include <charconv>
#include <cmath>

namespace app {

bool pitch_up_faster_from(std::optional<std::string_view> value) {
    return value && *value == "haut_plus";
}

float fade_secs_from(std::optional<std::string_view> value) {
    if (!value || value->empty()) return 0.0f;
    std::string_view text = *value;
    // A leading "+" reads as a plain number, as a decimal reader expects.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    float secs = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), secs);
    if (error != std::errc() || end != text.data() + text.size()) return 0.0f;
    // A length that is not a finite, non-negative number of seconds cannot time a fade.
    if (!std::isfinite(secs) || secs < 0) return 0.0f;
    return secs;
}

recorder::Format rec_format_from(std::optional<std::string_view> value) {
    return recorder::format_from_setting(value.value_or(std::string_view{}));
}

}  // namespace app
