#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::core {

// The error record of services and repositories: one human-readable text.
struct AppError {
    std::string message;

    static AppError make(std::string_view text) { return AppError {std::string(text)}; }

    // Display form: the message alone.
    std::string const& display() const { return message; }
    // Diagnostic form: AppError { message: "..." } with the text escaped.
    std::string debug() const;
};

// The result of anything that can fail. A dropped result is a warning: handle
// it, propagate it with TRY, or discard it with `(void)` and a reason.
template <class T>
class [[nodiscard]] AppResult : public std::expected<T, AppError> {
public:
    using Expected = std::expected<T, AppError>;
    using Expected::Expected;

    AppResult() = default;
    // From the plain std::expected that the monadic operations hand back.
    AppResult(Expected result)
        : Expected(std::move(result))
    {
    }
};

inline std::unexpected<AppError> app_error(std::string text) { return std::unexpected(AppError {std::move(text)}); }

} // namespace velmora::core

// Propagates the error of an AppResult expression; yields its value otherwise.
#define TRY(expression)                                                                                                                    \
    ({                                                                                                                                     \
        auto _try_result = (expression);                                                                                                   \
        if (!_try_result.has_value())                                                                                                      \
            return std::unexpected(std::move(_try_result).error());                                                                        \
        std::move(_try_result).value();                                                                                                    \
    })

// Propagates the error of an AppResult<void> expression.
#define TRY_VOID(expression)                                                                                                               \
    do {                                                                                                                                   \
        auto _try_result = (expression);                                                                                                   \
        if (!_try_result.has_value())                                                                                                      \
            return std::unexpected(std::move(_try_result).error());                                                                        \
    } while (0)
