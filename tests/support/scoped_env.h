/*
 * Overrides environment variables through a log of earlier values, which the destructor replays
 * backwards. The environment belongs to the whole process, so other threads see the overrides too.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

// Sets or clears environment variables for one test and restores them after.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv()
    {
        // Newest first, so a variable set twice ends at its first value: x, then 1, then 2 is
        // undone to 1, then x.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

    void set(std::string const& name, std::optional<std::string> const& value)
    {
        char const* old = std::getenv(name.c_str());
        // Copied before the change, which may invalidate getenv's pointer.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    void unset(std::string const& name) { set(name, std::nullopt); }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace velmora::testing
