#include "infra/pip_mirror.h"

#include <cstdlib>
#include <string>

#include "core/text.h"

namespace velmora::infra::pip_mirror {

bool uses_domestic_pip_mirror()
{
    char const* value = std::getenv("VITE_APP_I18N_ENABLED");
    if (value == nullptr)
        value = std::getenv("APP_I18N_ENABLED");
    if (value == nullptr)
        return true;
    auto flag = core::ascii_lowercase(core::trim_unicode(value));
    return !(flag == "1" || flag == "true" || flag == "yes" || flag == "on");
}

} // namespace velmora::infra::pip_mirror
