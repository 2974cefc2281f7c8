// Test helpers for environment variables: SavedEnv puts a variable back as it was when its scope
// ends; EnvGuard also sets it (or, with nullptr, removes it) for that scope.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support {

class SavedEnv {
public:
    explicit SavedEnv(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) value_ = v;
    }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;
    ~SavedEnv() {
        if (value_) ::setenv(name_, value_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> value_;
};

}  // namespace testing_support

namespace test_support {

class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : saved_(name) {
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    testing_support::SavedEnv saved_;
};

}  // namespace test_support
