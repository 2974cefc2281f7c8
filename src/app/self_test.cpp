// The self-test under QUENZO_CAPTURE: about nine seconds of simple playback with a crossfade while
// the master is recorded, an effect, a bouncing loop, key lock, hot cues and graphic-EQ curves are
// switched on; diagnostic lines on standard error; a screenshot; then the recording is stopped,
// read back and deleted, and the process ends with code 0 — or 1, with a line saying why, when the
// script could not run through or the screenshot was not saved. Main thread, inside the frame.

#include "app/self_test.h"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "config/file_io.h"
#include "key/camelot.h"
#include "platform/image/image.h"
#include "platform/text/utf8.h"

namespace app {

std::expected<void, std::string> save_screenshot(const platform::Image& image, const std::filesystem::path& path) {
    const auto bytes = platform::encode_image(image, path);
    if (!bytes) return std::unexpected(bytes.error());
    return config::replace_file(path, *bytes);
}

std::string debug_quoted(std::string_view text) {
    const std::string valid = platform::utf8_lossy(text);
    std::string out = "\"";
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
            // U+0080..U+009F, the second set of control characters: C2 followed by the code point.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(valid[++i]));
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

std::string notation(std::optional<std::size_t> number) {
    return number ? fmt::format("Some({})", *number) : "None";
}

std::string notation(const std::optional<std::string>& text) {
    return text ? fmt::format("Some({})", debug_quoted(*text)) : "None";
}

std::string notation(const std::optional<RecMessage>& message) {
    if (!message) return "None";
    const std::string path =
        message->path ? fmt::format("Some({})", debug_quoted(message->path->native())) : std::string("None");
    return fmt::format("Some(({}, {}))", debug_quoted(message->text), path);
}

namespace {

// The key of the deck's track in Camelot form; absent without a track or a key.
std::optional<std::string> camelot_key(const Deck& deck) {
    if (!deck.loaded || !deck.loaded->key) return std::nullopt;
    return key::camelot(*deck.loaded->key);
}

// Where simple playback stands, the crossfader and both decks, for the lines around the fade.
std::string fade_state(const App& app) {
    const auto pos = app.queue ? std::optional<std::size_t>(app.queue->pos) : std::nullopt;
    const auto deck = app.queue ? std::optional<std::size_t>(app.queue->deck) : std::nullopt;
    return fmt::format("morceau {}, platine {}, crossfader {:.2f}, A joue {}, B joue {}", notation(pos),
                       notation(deck), app.crossfader, app.deck_playing(0), app.deck_playing(1));
}

void set_geq(App& app, std::size_t d, const std::array<float, 16>& gains) {
    Deck& deck = app.decks[d];
    deck.geq_gains = gains;
    app.send(engine::Cmd::Geq{d, deck.geq_gains, deck.geq_on});
    deck.geq_dirty = true;
}

}  // namespace

void App::capture_script(platform::Context& context) {
    if (!capture) return;
    context.request_repaint();
    const float t = std::chrono::duration<float>(capture->now() - capture->started).count();
    const auto& say = capture->diagnostics;
    // The script waits for a library and then for deck A to play: without them it could wait for
    // ever, so it gives up with a line saying why and a failure code.
    const auto give_up = [&](const std::string& why) {
        say(fmt::format("test automatique interrompu : {}\n", why));
        capture_step = SELF_TEST_GAVE_UP;
        capture->end(1);
    };
    switch (capture_step) {
        case 0: {
            if (!library && !library_rx) {
                return give_up(status.empty() ? std::string("aucune bibliothèque ne s'ouvre")
                                              : fmt::format("aucune bibliothèque ne s'ouvre ({})", status));
            }
            if (!library && t > SELF_TEST_PATIENCE_S) {
                return give_up(fmt::format("la bibliothèque n'est pas arrivée en {:.0f} s", SELF_TEST_PATIENCE_S));
            }
            if (!library || t <= 1.0f) return;
            if (filtered.empty()) return give_up("la bibliothèque ne contient aucun morceau");
            master = 0;
            send(engine::Cmd::Master{0});
            fade_secs = 3.0f;
            const std::vector<std::size_t> items = filtered;
            queue_start("Vérification", items, std::nullopt, context);
            rec_format = recorder::Format::Wav48;
            rec_toggle();
            decks[0].fx.on[1] = true;
            send(engine::Cmd::Fx{0, decks[0].fx});
            decks[0].ping_pong = true;
            send(engine::Cmd::PingPong{0, true});
            break;
        }
        case 1: {
            // The render's own state: deck A is heard, not only asked to play.
            const bool heard = engine && (*engine->decks)[0].is_playing();
            if (t > SELF_TEST_PATIENCE_S && !(decks[0].loaded && heard)) {
                return give_up(fmt::format("la platine A ne joue pas après {:.0f} s{}", SELF_TEST_PATIENCE_S,
                                           engine ? "" : " (pas de son)"));
            }
            if (!decks[0].loaded || !heard) return;
            const analysis::TrackAudio& audio = *decks[0].loaded->audio;
            // 4.5 s before the end: the 3 s crossfade starts 1.5 s later.
            send(engine::Cmd::Seek{0, static_cast<double>(audio.frames) - 4.5 * audio.rate});
            // Deck A may have been started by hand, with no list running.
            say(fmt::format("lecture simple : {} morceaux, A = {}\n", queue ? queue->items.size() : 0,
                            decks[0].title));
            break;
        }
        case 2:
            if (t <= 4.0f) return;
            say(fmt::format("pendant le fondu : {} ({})\n", fade_state(*this), decks[1].title));
            break;
        case 3:
            if (t <= 7.5f) return;
            say(fmt::format("routage : {}\n", engine ? engine->status : std::string()));
            decks[0].pfl = true;  // the display only: no pre-listen command
            decks[1].hot_cues = {0.5, 2.0, std::nullopt, 6.0};
            set_keylock(1, true);
            set_geq(*this, 1, SELF_TEST_CLUB);
            set_geq(*this, 0, SELF_TEST_VOIX);
            say(fmt::format("tonalités : A {}, B {}\n", notation(camelot_key(decks[0])),
                            notation(camelot_key(decks[1]))));
            say(fmt::format("après le fondu : {}, A précharge {}\n", fade_state(*this), decks[0].title));
            break;
        case 4:
            if (t <= 8.0f) return;
            capture->shot_asked_at = t;
            context.request_screenshot([path = capture->path, say, shot = capture->shot](platform::Image image) {
                *shot = save_screenshot(image, path);
                if (shot->value()) say(fmt::format("capture : {}\n", path));
            });
            break;
        case 5: {
            if (t <= 8.6f) return;
            // The picture comes a few frames after its request, later on a busy machine or when the
            // script reached the request late: the run is not over without it.
            const bool shot_came = capture->shot->has_value();
            if (!shot_came && capture->shot_asked_at && t - *capture->shot_asked_at <= SELF_TEST_SHOT_PATIENCE_S) {
                return;
            }
            // A recording that could not start is not retried here: one started now would be
            // abandoned unfinished by the exit.
            if (recording) rec_toggle();
            if (finishing) return;  // read back once the file is finished
            say(fmt::format("{}\n", notation(rec_message)));
            if (rec_message && rec_message->path) {
                const auto path = *rec_message->path;
                if (auto read = analysis::load_with(path, std::nullopt)) {
                    const analysis::TrackAudio& audio = *read->audio;
                    say(fmt::format("relu : {} Hz, {:.2f} s\n", audio.rate,
                                    static_cast<double>(audio.frames) / audio.rate));
                    std::error_code ignored;
                    std::filesystem::remove(path, ignored);
                }
            }
            ++capture_step;
            if (!shot_came) {
                say(fmt::format("test automatique en échec : la capture d'écran n'est pas arrivée en {:.0f} s\n",
                                SELF_TEST_SHOT_PATIENCE_S));
                return capture->end(1);
            }
            if (const auto& saved = capture->shot->value(); !saved) {
                say(fmt::format("test automatique en échec : capture d'écran non enregistrée ({})\n", saved.error()));
                return capture->end(1);
            }
            capture->end(0);
            return;
        }
        default:
            return;
    }
    ++capture_step;
}

}  // namespace app
