#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

// Protected storage of credentials, apart from the database: the desktop's
// Secret Service when one answers, otherwise one file per entry readable by
// the owner alone (0600, in a 0700 folder), each replaced atomically. Error
// texts never contain a stored value.
namespace velmora::infra {

inline constexpr std::string_view kSecretStoreFailed = "secret store failed: {}";

enum class SecretBackend {
    Auto, // the Secret Service when one answers on the session bus, else files
    File,
};

class SecretStore {
public:
    // `file_folder` is used by the file store only; it is created when missing
    // and limited to its owner.
    [[nodiscard]] static core::AppResult<SecretStore> open(std::filesystem::path const& file_folder, SecretBackend backend);

    // Replaces an earlier value of `key`.
    [[nodiscard]] core::AppResult<void> put(std::string_view key, std::string_view secret) const;
    [[nodiscard]] core::AppResult<std::optional<std::string>> get(std::string_view key) const;
    // A key without an entry is no error.
    [[nodiscard]] core::AppResult<void> remove(std::string_view key) const;
    // Every key with an entry.
    [[nodiscard]] core::AppResult<std::vector<std::string>> keys() const;

    bool uses_keyring() const;

    struct Backend;

private:
    explicit SecretStore(std::shared_ptr<Backend> backend)
        : m_backend(std::move(backend))
    {
    }
    std::shared_ptr<Backend> m_backend;
};

} // namespace velmora::infra
