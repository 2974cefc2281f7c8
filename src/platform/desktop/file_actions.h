#pragma once
// What a child started with posix_spawn finds open: the owner of a posix_spawn_file_actions_t and
// the few actions the desktop layers give their children. Any thread but the audio thread.

#include <fcntl.h>
#include <spawn.h>

namespace platform::desktop {

class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // Points `fd` of the child at /dev/null.
    bool null(int fd, int flags) {
        return ok_ && ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0) == 0;
    }
    // The child's `to` is our `from`.
    bool dup(int from, int to) { return ok_ && ::posix_spawn_file_actions_adddup2(&actions_, from, to) == 0; }
    // Closes every descriptor from `fd` up in the child.
    bool close_from(int fd) { return ok_ && ::posix_spawn_file_actions_addclosefrom_np(&actions_, fd) == 0; }

    // Null when the actions could not be set up.
    const posix_spawn_file_actions_t* get() const { return ok_ ? &actions_ : nullptr; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace platform::desktop
