#pragma once

#include <string>

#include "core/base/error.h"

namespace velmora::core {

// A text made piece by piece as it is read, front to back and once, so that
// a long one never sits in memory whole.
class TextSource {
public:
    virtual ~TextSource() = default;

    // Appends the next piece to `text`; false, with nothing appended, once the
    // text is complete. After an error the text is incomplete for good.
    [[nodiscard]] virtual AppResult<bool> next(std::string& text) = 0;
};

} // namespace velmora::core
