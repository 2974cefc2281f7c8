#include "memory/memory.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "config/file_io.h"
#include "config/settings.h"
#include "memory/memo_line.h"
#include "memory/mtime.h"
#include "platform/text/utf8.h"

namespace memory {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view KEPT_ASIDE_STEM = "analyses-illisible";
constexpr std::string_view KEPT_ASIDE_EXTENSION = ".tsv";
// Copies aside kept before the memory gets no path rather than one more name.
constexpr unsigned KEPT_ASIDE_MAX = 10000;

// The name of the `n`th copy aside (from 1): "analyses-illisible.tsv", then "…-2.tsv" and on.
std::string kept_aside_name(unsigned n) {
    if (n == 1) return fmt::format("{}{}", KEPT_ASIDE_STEM, KEPT_ASIDE_EXTENSION);
    return fmt::format("{}-{}{}", KEPT_ASIDE_STEM, n, KEPT_ASIDE_EXTENSION);
}

// Keeps `text` in a new file beside `file`, under the first copy-aside name nothing has taken.
// Return: whether it was kept.
bool keep_aside(const fs::path& file, std::string_view text) {
    const fs::path folder = file.parent_path();
    for (unsigned n = 1; n <= KEPT_ASIDE_MAX; ++n) {
        const fs::path aside = folder / kept_aside_name(n);
        std::error_code ec;
        if (fs::symlink_status(aside, ec).type() != fs::file_type::not_found) {
            if (ec) return false;  // cannot tell whether the name is free
            continue;
        }
        auto created = config::create_file(aside, text);
        if (created) return true;
        if (!created.error().taken) return false;  // taken meanwhile: the next name
    }
    return false;
}

// Calls `on_kept(line)` for each non-empty line that is not an entry and `on_entry(path, entry)`
// for each entry, in the text's order.
template <typename OnKept, typename OnEntry>
void parse_lines(std::string_view text, OnKept&& on_kept, OnEntry&& on_entry) {
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end == std::string_view::npos) {
            rest = {};
        } else {
            if (line.ends_with('\r')) line.remove_suffix(1);
            rest.remove_prefix(end + 1);
        }
        if (line.empty()) continue;
        if (auto parsed = parse_memo_line(line)) {
            on_entry(std::move(parsed->path), Entry{parsed->mtime, parsed->memo});
        } else {
            on_kept(line);
        }
    }
}

// Appends the lines not understood, each with its LF.
void append_kept(fmt::memory_buffer& text, const std::vector<std::string>& kept) {
    for (const auto& line : kept) {
        text.append(line);
        text.push_back('\n');
    }
}

std::expected<void, std::string> write_text(const fs::path& path, const fmt::memory_buffer& text) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    return config::replace_file(path, std::string_view(text.data(), text.size()));
}

}  // namespace

Contents parse(std::string_view text) {
    Contents contents;
    parse_lines(
        text, [&](std::string_view line) { contents.kept.emplace_back(line); },
        [&](std::string&& audio, const Entry& entry) {
            contents.entries.insert_or_assign(fs::path(std::move(audio)), entry);
        });
    return contents;
}

std::expected<void, std::string> write(const fs::path& path, const Contents& contents) {
    fmt::memory_buffer text;
    append_kept(text, contents.kept);
    for (const auto& [audio, entry] : contents.entries) format_memo_line(text, audio.native(), entry.mtime, entry.memo);
    return write_text(path, text);
}

Memory::Memory(const Memory& other)
    : path(other.path), entries(other.entries), unreadable(other.unreadable), kept_(other.kept_) {
    if (other.account_ == Account::FromText) {
        text_ = other.text_;
        changes_ = other.changes_;
    } else {
        account_ = Account::Lost;
    }
}

Memory& Memory::operator=(const Memory& other) {
    if (this != &other) *this = Memory(other);
    return *this;
}

Memory::Memory(Memory&& other) noexcept
    : path(std::move(other.path)),
      entries(std::move(other.entries)),
      unreadable(other.unreadable),
      kept_(std::move(other.kept_)),
      text_(std::move(other.text_)),
      changes_(std::move(other.changes_)),
      account_(other.account_) {
    other.reset_to_empty();
}

Memory& Memory::operator=(Memory&& other) noexcept {
    if (this != &other) {
        path = std::move(other.path);
        entries = std::move(other.entries);
        unreadable = other.unreadable;
        kept_ = std::move(other.kept_);
        text_ = std::move(other.text_);
        changes_ = std::move(other.changes_);
        account_ = other.account_;
        other.reset_to_empty();
    }
    return *this;
}

void Memory::reset_to_empty() noexcept {
    path.reset();
    entries.map_.clear();
    unreadable = false;
    kept_.clear();
    text_.reset();
    changes_.clear();
    account_ = Account::FromText;
}

Memory Memory::open(std::optional<fs::path> path) {
    Memory memory;
    memory.path = std::move(path);
    if (!memory.path) return memory;
    auto text = config::read_file(*memory.path);
    if (!text) {
        // There but unreadable (no read right, an I/O error): it may hold every earlier analysis,
        // so nothing of this session is saved over it.
        if (text.error() == config::ReadError::Failed) {
            memory.path.reset();
            memory.unreadable = true;
        }
        return memory;
    }
    if (!platform::is_utf8(*text)) {
        // The next save would replace the file: it is kept aside first, and when it cannot be,
        // nothing is saved over it (this session's analyses are lost rather than every earlier one).
        if (!keep_aside(*memory.path, *text)) memory.path.reset();
        return memory;
    }
    parse_lines(
        *text, [&](std::string_view line) { memory.kept_.emplace_back(line); },
        [&](std::string&& audio, const Entry& entry) {
            memory.entries.map_.insert_or_assign(fs::path(std::move(audio)), entry);
        });
    // The saver's copy is read again from this text on its own thread.
    if (!text->empty()) memory.text_ = std::make_shared<const std::string>(std::move(*text));
    return memory;
}

const Memo* Memory::get(const fs::path& audio) const& {
    if (entries.empty()) return nullptr;
    auto found = entries.find(audio);
    if (found == entries.end()) return nullptr;
    if (found->second.mtime != mtime(audio)) return nullptr;
    return &found->second.memo;
}

bool Memory::insert(const fs::path& audio, const Memo& memo) {
    auto found = entries.find(audio);
    if (found != entries.end() && found->second.memo == memo) return false;
    put(audio, Entry{mtime(audio), memo});
    return true;
}

void Memory::put(const fs::path& audio, Entry entry) {
    changes_.push_back(Change{audio, entry});
    entries.map_.insert_or_assign(audio, std::move(entry));
}

std::expected<void, std::string> Memory::save() const {
    if (!path) return {};
    // Sorted as paths, component by component.
    std::vector<const Entries::Map::value_type*> sorted;
    sorted.reserve(entries.size());
    for (const auto& entry : entries) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    fmt::memory_buffer text;
    append_kept(text, kept_);
    for (const auto* entry : sorted) {
        format_memo_line(text, entry->first.native(), entry->second.mtime, entry->second.memo);
    }
    return write_text(*path, text);
}

std::optional<HandOver> Memory::hand_over() {
    if (!path) {
        // What is dropped here no saver will have.
        if (text_ || !changes_.empty()) account_ = Account::Lost;
        changes_.clear();
        text_.reset();
        return std::nullopt;
    }
    HandOver handed;
    handed.path = *path;
    switch (account_) {
    case Account::FromText:
        handed.restart = true;
        handed.text = std::move(text_);
        handed.changes = std::move(changes_);
        break;
    case Account::Handed:
        handed.changes = std::move(changes_);
        break;
    case Account::Lost:
        handed.restart = true;
        handed.whole.emplace();
        handed.whole->kept = kept_;
        for (const auto& [audio, entry] : entries) handed.whole->entries.insert_or_assign(audio, entry);
        break;
    }
    text_.reset();
    changes_.clear();
    account_ = Account::Handed;
    return handed;
}

void Memory::restart_hand_over() {
    text_.reset();
    changes_.clear();
    account_ = Account::Lost;
}

bool is_kept_aside_name(std::string_view name) {
    if (!name.starts_with(KEPT_ASIDE_STEM) || !name.ends_with(KEPT_ASIDE_EXTENSION)) return false;
    name.remove_prefix(KEPT_ASIDE_STEM.size());
    name.remove_suffix(KEPT_ASIDE_EXTENSION.size());
    if (name.empty()) return true;
    if (!name.starts_with('-')) return false;
    name.remove_prefix(1);
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    return ec == std::errc() && end == name.data() + name.size() && n >= 2 && n <= KEPT_ASIDE_MAX &&
           name == std::to_string(n);
}

std::optional<fs::path> default_path() {
    if (config::capture_mode()) return std::nullopt;
    auto settings = config::settings_path();
    if (!settings) return std::nullopt;
    return settings->parent_path() / "analyses.tsv";
}

}  // namespace memory
