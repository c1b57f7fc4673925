/*
 * Supplies the catalog tests with input and surroundings. The text builders nest: product and
 * package texts go into snapshot_text, whose result read_or_throw parses. The rest provides a
 * configuration, a base URL that refuses connections, and a capture of log messages through the
 * application's web view sink.
 */
#include "products/catalog_test_support.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <fmt/format.h>

#include "infra/app_log.h"

namespace velmora::testing::catalog {

// Doubled braces are fmt's escape for a literal one. Arguments are pasted without JSON escaping,
// so a quote or backslash in them changes the document.
std::string product_text(std::string_view product_type, std::string_view extra, std::string_view mode)
{
    return fmt::format(R"({{"productType":"{}","version":"1.0.0","name":"N","productCategory":"C","productDomain":"D",)"
                       R"("executionMode":"{}","form":{{"fields":[]}}{}}})",
        product_type, mode, extra);
}

// `extra_runtime` lands inside the runtime object after "kind", so it must start with a comma.
std::string package_text(std::string_view id, std::string_view version, std::string_view product_type, std::string_view extra_runtime)
{
    return fmt::format(R"({{"id":"{}","version":"{}","productType":"{}","runtime":{{"kind":"comfyui"{}}},)"
                       R"("dependencies":{{"models":[],"customNodes":[],"pythonPackages":[]}},)"
                       R"("workflow":{{"id":"w","sourceEntry":"w","sources":[]}},)"
                       R"("preparation":{{"strategy":"on_demand","allowBackgroundDownload":false}}}})",
        id, version, product_type, extra_runtime);
}

std::string snapshot_text(std::vector<std::string> const& products, std::vector<std::string> const& packages, std::string_view extra)
{
    return fmt::format(R"({{"products":[{}],"productPackages":[{}]{}}})", fmt::join(products, ","), fmt::join(packages, ","), extra);
}

// Throwing lets a test use the result directly: a document that fails to parse ends the test with
// the reader's message.
products::ProductCatalogSnapshot read_or_throw(std::string_view text)
{
    auto snapshot = products::read_catalog_snapshot(text);
    if (!snapshot)
        throw std::runtime_error(snapshot.error().message);
    return std::move(*snapshot);
}

infra::config::AppConfig config_for(std::string const& base_url, std::filesystem::path const& data_root)
{
    auto config = infra::config::AppConfig::defaults();
    config.cloud_api_base_url = base_url;
    config.runtime.data_root = data_root.string();
    return config;
}

std::string refusing_base_url()
{
    // A port the kernel handed out and that nobody listens on any more.
    int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks bind for any free one; getsockname then reads back which it was.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (descriptor < 0 || bind(descriptor, reinterpret_cast<sockaddr*>(&address), length) != 0
        || getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port");
    close(descriptor);
    return fmt::format("http://127.0.0.1:{}/api", ntohs(address.sin_port));
}

// The sink holds its own reference to the state and its own copy of the target, so neither depends
// on this object or the caller's text staying alive.
LogCapture::LogCapture(std::string_view target)
    : m_state(std::make_shared<State>())
{
    infra::app_log::set_web_view_sink(
        [state = m_state, target = std::string(target)](infra::app_log::Level, std::string_view record_target, std::string_view message) {
            if (!target.empty() && record_target != target)
                return;
            std::lock_guard guard(state->mutex);
            state->messages.emplace_back(message);
        });
    infra::app_log::go_live();
}

// Clears the sink instead of restoring an earlier one, so two captures must not overlap.
LogCapture::~LogCapture() { infra::app_log::set_web_view_sink(nullptr); }

// Returns copies made under the lock, so the result stays stable while other threads go on
// logging.
std::vector<std::string> LogCapture::messages_containing(std::string_view needle) const
{
    std::lock_guard guard(m_state->mutex);
    std::vector<std::string> found;
    for (auto const& message : m_state->messages) {
        if (message.find(needle) != std::string::npos)
            found.push_back(message);
    }
    return found;
}

} // namespace velmora::testing::catalog
