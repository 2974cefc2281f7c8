#include "app/start_settings.h"

#include <cmath>

#include "app/setting_number.h"

namespace app {

bool pitch_up_faster_from(std::optional<std::string_view> value) {
    return value && *value == "haut_plus";
}

float fade_secs_from(std::optional<std::string_view> value) {
    if (!value) return 0.0f;
    const auto secs = setting_number<float>(*value);
    // A length that is not a finite, non-negative number of seconds cannot time a fade.
    if (!secs || !std::isfinite(*secs) || *secs < 0) return 0.0f;
    return *secs;
}

recorder::Format rec_format_from(std::optional<std::string_view> value) {
    return recorder::format_from_setting(value.value_or(std::string_view{}));
}

}  // namespace app
