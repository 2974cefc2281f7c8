#include "scan/walk.h"

#include <algorithm>
#include <array>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/text/utf8.h"

namespace scan {

namespace {

// Closes a directory stream.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Return: the entry's type without following a symbolic link; DT_UNKNOWN when it cannot be read.
unsigned char entry_type(DIR* dir, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISLNK(st.st_mode)) return DT_LNK;
    return DT_REG;  // any other kind: only its extension matters
}

bool has_audio_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot + 1);
    return platform::is_utf8(extension) && is_audio_extension(extension);
}

void walk_into(std::string& path, std::vector<std::string>& out) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) return;
    const std::size_t base = path.size();
    if (base == 0 || path.back() != '/') path.push_back('/');
    const std::size_t prefix = path.size();
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.starts_with('.')) continue;  // ".", "..", and every hidden entry
        const unsigned char type = entry_type(dir.get(), *entry);
        if (type == DT_UNKNOWN) continue;
        path.resize(prefix);
        path.append(name);
        if (type == DT_DIR) {
            walk_into(path, out);
        } else if (has_audio_extension(name)) {
            out.push_back(path);
        }
    }
    path.resize(base);
}

}  // namespace

void walk(const std::string& folder, std::vector<std::string>& out) {
    std::string path = folder;
    walk_into(path, out);
}

bool is_audio_extension(std::string_view extension) {
    static constexpr std::array<std::string_view, 10> AUDIO = {"mp3", "m4a", "aac", "wav", "aif",
                                                               "ogg", "oga", "caf", "flac", "aiff"};
    if (extension.size() > 4) return false;
    std::string lower(extension);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return std::find(AUDIO.begin(), AUDIO.end(), lower) != AUDIO.end();
}

bool component_less(std::string_view a, std::string_view b) {
    // Byte order with "/" below every other byte is the component order: at the first difference
    // a component that ends sorts before one that goes on.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const unsigned ca = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]) + 1u;
        const unsigned cb = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]) + 1u;
        return ca < cb;
    }
    return a.size() < b.size();
}

}  // namespace scan
