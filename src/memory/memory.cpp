#include "memory/memory.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "config/file_io.h"
#include "config/settings.h"
#include "memory/memo_line.h"
#include "memory/mtime.h"
#include "platform/text/utf8.h"

namespace memory {

namespace fs = std::filesystem;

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
        const fs::path aside = memory.path->parent_path() / "analyses-illisible.tsv";
        if (!config::replace_file(aside, *text)) memory.path.reset();
        return memory;
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end == std::string_view::npos) {
            rest = {};
        } else {
            if (line.ends_with('\r')) line.remove_suffix(1);
            rest.remove_prefix(end + 1);
        }
        if (auto parsed = parse_memo_line(line)) {
            memory.entries.insert_or_assign(fs::path(std::move(parsed->path)),
                                            Entry{parsed->mtime, parsed->memo});
        }
    }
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
    entries.insert_or_assign(audio, Entry{mtime(audio), memo});
    return true;
}

void Memory::save() const {
    if (auto copy = snapshot()) write(*copy);
}

std::optional<Snapshot> Memory::snapshot() const {
    if (!path) return std::nullopt;
    Snapshot copy{*path, {}};
    copy.entries.reserve(entries.size());
    for (const auto& entry : entries) copy.entries.emplace_back(entry.first.native(), entry.second);
    return copy;
}

void write(const Snapshot& snapshot) {
    // Sorted as paths, component by component.
    std::vector<std::pair<fs::path, const Entry*>> sorted;
    sorted.reserve(snapshot.entries.size());
    for (const auto& entry : snapshot.entries) sorted.emplace_back(fs::path(entry.first), &entry.second);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    fmt::memory_buffer text;
    for (const auto& [audio, entry] : sorted) {
        format_memo_line(text, audio.native(), entry->mtime, entry->memo);
    }
    std::error_code ec;
    if (snapshot.path.has_parent_path()) fs::create_directories(snapshot.path.parent_path(), ec);
    (void)config::replace_file(snapshot.path, std::string_view(text.data(), text.size()));
}

std::optional<fs::path> default_path() {
    if (config::capture_mode()) return std::nullopt;
    auto settings = config::settings_path();
    if (!settings) return std::nullopt;
    return settings->parent_path() / "analyses.tsv";
}

}  // namespace memory
