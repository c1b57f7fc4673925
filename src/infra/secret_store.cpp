/*
 * Stores named secrets either in the desktop keyring through libsecret or as files in a private
 * folder. SecretStore::open makes the choice once and returns a store that forwards its calls to
 * that Backend. The file side writes each secret to its own file, named after the key in
 * hexadecimal, and can turn the name back into the key for a listing; the keyring side finds
 * entries by schema name and a key attribute. Each backend locks its own mutex for a whole
 * operation, and failures come back as values, not exceptions of its own.
 */
#include "infra/secret_store.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "core/base/error_format.h"
#include "infra/atomic_file.h"

namespace velmora::infra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSchemaName = "com.velmora.ai.Secret";
constexpr char const* kKeyAttribute = "key";
constexpr std::string_view kEntryLabel = "ZELQUOR {}";
constexpr std::string_view kEntryExtension = ".secret";

std::unexpected<core::AppError> store_error(std::string_view detail) { return core::format_error(kSecretStoreFailed, detail); }

} // namespace

// Common contract: get yields nullopt for an absent key, and removing an absent key succeeds, so
// callers need not ask first.
struct SecretStore::Backend {
    virtual ~Backend() = default;
    virtual core::AppResult<void> put(std::string_view key, std::string_view secret) = 0;
    virtual core::AppResult<std::optional<std::string>> get(std::string_view key) = 0;
    virtual core::AppResult<void> remove(std::string_view key) = 0;
    virtual core::AppResult<std::vector<std::string>> keys() = 0;
    virtual bool is_keyring() const = 0;
};

namespace {

class FileBackend final : public SecretStore::Backend {
public:
    explicit FileBackend(fs::path folder)
        : m_folder(std::move(folder))
    {
    }

    core::AppResult<void> put(std::string_view key, std::string_view secret) override
    {
        std::lock_guard guard(m_mutex);
        auto pending = TRY(atomic_file::PendingFile::create_in(m_folder));
        std::error_code error;
        // Done before the write, so that the secret never lies in a file others may read;
        // "replace" drops whatever mode the file was created with.
        fs::permissions(pending.temporary_path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
        if (error)
            return store_error(error.message());
        TRY_VOID(pending.write(secret));
        // The entry gets its name only now, after a complete write; an earlier failure leaves the
        // previous secret in place.
        return pending.replace(entry_path(key));
    }

    core::AppResult<std::optional<std::string>> get(std::string_view key) override
    {
        std::lock_guard guard(m_mutex);
        auto const path = entry_path(key);
        std::error_code error;
        if (!fs::exists(path, error)) {
            // exists answers false in both cases: a set error means that the file could not be
            // examined, which must not pass for an absent secret.
            if (error)
                return store_error(error.message());
            return std::nullopt;
        }
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return store_error(std::error_code(errno, std::generic_category()).message());
        std::ostringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }

    core::AppResult<void> remove(std::string_view key) override
    {
        std::lock_guard guard(m_mutex);
        std::error_code error;
        fs::remove(entry_path(key), error);
        if (error)
            return store_error(error.message());
        return {};
    }

    core::AppResult<std::vector<std::string>> keys() override
    {
        std::lock_guard guard(m_mutex);
        std::vector<std::string> found;
        std::error_code error;
        // increment(error) reports a failure through error, which ends the loop; the check after
        // it then discards the partial list.
        for (auto it = fs::directory_iterator(m_folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
            auto const name = it->path().filename().string();
            if (name.ends_with(kEntryExtension))
                if (auto key = key_of(std::string_view(name).substr(0, name.size() - kEntryExtension.size())))
                    found.push_back(std::move(*key));
        }
        if (error)
            return store_error(error.message());
        return found;
    }

    bool is_keyring() const override { return false; }

private:
    // Undoes entry_path two digits at a time: "6170" gives 0x61 and 0x70, hence "ap". An odd
    // length is refused, and so is a pair such as "4g", where from_chars stops after one digit and
    // end falls short.
    static std::optional<std::string> key_of(std::string_view hex)
    {
        if (hex.size() % 2 != 0)
            return std::nullopt;
        std::string key;
        for (std::size_t index = 0; index < hex.size(); index += 2) {
            unsigned value = 0;
            auto const [end, failure] = std::from_chars(hex.data() + index, hex.data() + index + 2, value, 16);
            if (failure != std::errc() || end != hex.data() + index + 2)
                return std::nullopt;
            key.push_back(static_cast<char>(value));
        }
        return key;
    }

    // Keys are hex-encoded so that no key can name a path of its own.
    fs::path entry_path(std::string_view key) const
    {
        std::string name;
        // The unsigned type keeps bytes from 0x80 up positive, so 0xe9 becomes "e9"; with two
        // digits per byte key_of can split the name evenly.
        for (unsigned char byte : key)
            name += fmt::format("{:02x}", byte);
        return m_folder / (name + std::string(kEntryExtension));
    }

    // Not recursive: a method that holds it must not call another locking method of the same
    // object. It orders threads within this object, not other processes.
    std::mutex m_mutex;
    fs::path m_folder;
};

// Built once, on first use. The attribute slots left zero mark the end of the list for libsecret.
// With no flags set, the schema name takes part in matching, which keys() depends on, as it passes
// no attribute.
SecretSchema const& secret_schema()
{
    static SecretSchema const schema = [] {
        SecretSchema built {};
        built.name = kSchemaName.data();
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0].name = kKeyAttribute;
        built.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return built;
    }();
    return schema;
}

// Takes ownership of the error: the text is copied before g_error_free releases it, so callers
// must not use the pointer afterwards.
std::unexpected<core::AppError> take_gerror(GError* error)
{
    std::string const message = error ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return store_error(message);
}

class KeyringBackend final : public SecretStore::Backend {
public:
    core::AppResult<void> put(std::string_view key, std::string_view secret) override
    {
        std::lock_guard guard(m_mutex);
        std::string const key_text(key), secret_text(secret), label = fmt::format(fmt::runtime(kEntryLabel), key);
        GError* error = nullptr;
        // Attribute names and values alternate up to the closing nullptr. An entry with the same
        // key attribute is replaced rather than doubled.
        if (!secret_password_store_sync(&secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret_text.c_str(), nullptr, &error,
                kKeyAttribute, key_text.c_str(), nullptr))
            return take_gerror(error);
        return {};
    }

    core::AppResult<std::optional<std::string>> get(std::string_view key) override
    {
        std::lock_guard guard(m_mutex);
        std::string const key_text(key);
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(&secret_schema(), nullptr, &error, kKeyAttribute, key_text.c_str(), nullptr);
        // Tested before found, as a null result without an error means that no entry matched.
        if (error)
            return take_gerror(error);
        if (!found)
            return std::nullopt;
        std::string value(found);
        secret_password_free(found);
        return value;
    }

    core::AppResult<void> remove(std::string_view key) override
    {
        std::lock_guard guard(m_mutex);
        std::string const key_text(key);
        GError* error = nullptr;
        // The result is ignored because false without an error means that nothing matched.
        secret_password_clear_sync(&secret_schema(), nullptr, &error, kKeyAttribute, key_text.c_str(), nullptr);
        if (error)
            return take_gerror(error);
        return {};
    }

    core::AppResult<std::vector<std::string>> keys() override
    {
        std::lock_guard guard(m_mutex);
        GError* error = nullptr;
        // Asks for all matches but neither to unlock nor to load secrets, since only the
        // attributes are read.
        GList* items = secret_password_search_sync(&secret_schema(), SECRET_SEARCH_ALL, nullptr, &error, nullptr);
        if (error)
            return take_gerror(error);
        std::vector<std::string> found;
        for (GList* item = items; item; item = item->next) {
            GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
            if (auto const* key = static_cast<char const*>(g_hash_table_lookup(attributes, kKeyAttribute)))
                found.emplace_back(key);
            g_hash_table_unref(attributes);
        }
        g_list_free_full(items, g_object_unref);
        return found;
    }

    bool is_keyring() const override { return true; }

private:
    std::mutex m_mutex;
};

// Only a running session bus is asked, so that probing never starts one.
bool secret_service_answers()
{
    char const* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        return false;
    GError* error = nullptr;
    // Opening a session makes the service respond, so an address in the environment alone does not
    // count as an answer.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error)
        g_error_free(error);
    if (!service)
        return false;
    g_object_unref(service);
    return true;
}

// Leaves the folder open to its owner alone, even if it existed before with wider permissions. The
// directory check covers a path taken by something else; is_directory can then return false
// without an error, so the message is supplied here.
core::AppResult<void> prepare_private_folder(fs::path const& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return store_error(error.message());
    if (!fs::is_directory(folder, error))
        return store_error(error ? error.message() : std::make_error_code(std::errc::not_a_directory).message());
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error)
        return store_error(error.message());
    return {};
}

} // namespace

// With Auto and an answering service the keyring is used and file_folder is not touched; otherwise
// the folder is prepared before a FileBackend may write to it. Nothing is carried over between the
// two, so a different outcome at a later open shows a different set of secrets.
core::AppResult<SecretStore> SecretStore::open(fs::path const& file_folder, SecretBackend backend)
{
    if (backend == SecretBackend::Auto && secret_service_answers())
        return SecretStore(std::make_shared<KeyringBackend>());
    TRY_VOID(prepare_private_folder(file_folder));
    // A write cut off by a crash leaves its temporary file, which may hold a
    // whole secret.
    atomic_file::remove_leftover_temporaries(file_folder);
    return SecretStore(std::make_shared<FileBackend>(file_folder));
}

core::AppResult<void> SecretStore::put(std::string_view key, std::string_view secret) const { return m_backend->put(key, secret); }
core::AppResult<std::optional<std::string>> SecretStore::get(std::string_view key) const { return m_backend->get(key); }
core::AppResult<void> SecretStore::remove(std::string_view key) const { return m_backend->remove(key); }
core::AppResult<std::vector<std::string>> SecretStore::keys() const { return m_backend->keys(); }
bool SecretStore::uses_keyring() const { return m_backend->is_keyring(); }

} // namespace velmora::infra
