/*
 * Reads KEY=value files into the process environment. A parser moves one cursor through the text
 * and hands each assignment to a callback as soon as its line is complete, so later lines can
 * refer to earlier ones and an error leaves the earlier ones in place. The loader connects the
 * callbacks to setenv and getenv and logs failures instead of returning them. Load the files
 * before the configuration reads its variables, and before other threads start, because setenv
 * must not run beside getenv.
 */
#include "infra/config/env_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "infra/app_log.h"
#include "infra/config/app_paths.h"

namespace velmora::infra::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPackagedEnvName = "app.env";
constexpr std::string_view kUserEnvName = ".env";

// Dots are allowed in the names being assigned but end a `$` reference, so "$HOST.local" expands
// HOST and keeps ".local".
bool is_key_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

class EnvParser {
public:
    EnvParser(std::string_view text, EnvApply const& apply, EnvLookup const& lookup)
        : m_text(text)
        , m_apply(apply)
        , m_lookup(lookup)
    {
    }

    core::AppResult<void> run()
    {
        while (!at_end()) {
            skip_blanks();
            if (at_end())
                break;
            if (peek() == '\n' || peek() == '\r' || peek() == '#') {
                skip_line();
                continue;
            }
            TRY_VOID(parse_assignment());
        }
        return {};
    }

private:
    bool at_end() const { return m_offset >= m_text.size(); }
    // Requires !at_end(); callers test that first.
    char peek() const { return m_text[m_offset]; }

    // The line number in error messages depends on newlines being passed here; moving m_offset
    // directly is fine only over text without any.
    void advance()
    {
        if (peek() == '\n')
            ++m_line;
        ++m_offset;
    }

    void skip_blanks()
    {
        while (!at_end() && is_blank(peek()))
            advance();
    }

    void skip_line()
    {
        while (!at_end() && peek() != '\n')
            advance();
        if (!at_end())
            advance();
    }

    std::unexpected<core::AppError> fail(std::string_view what) const
    {
        return core::format_error("Error parsing line {}: {}", m_line, what);
    }

    core::AppResult<void> parse_assignment()
    {
        // "export" is a prefix only when a blank follows, so "export=1" and "exporter=1" still
        // assign variables of those names.
        if (m_text.substr(m_offset).starts_with("export") && m_offset + 6 < m_text.size() && is_blank(m_text[m_offset + 6])) {
            m_offset += 6;
            skip_blanks();
        }
        std::size_t key_start = m_offset;
        while (!at_end() && is_key_char(peek()))
            advance();
        std::string key(m_text.substr(key_start, m_offset - key_start));
        if (key.empty())
            return fail("invalid variable name");
        skip_blanks();
        if (at_end() || peek() != '=')
            return fail(fmt::format("expected '=' after '{}'", key));
        advance();
        skip_blanks();
        std::string value;
        // Single quotes take the text literally, with no escapes or expansion, and it may span
        // lines.
        if (!at_end() && peek() == '\'') {
            advance();
            std::size_t start = m_offset;
            while (!at_end() && peek() != '\'')
                advance();
            if (at_end())
                return fail("unterminated single-quoted value");
            value = std::string(m_text.substr(start, m_offset - start));
            advance();
        } else if (!at_end() && peek() == '"') {
            advance();
            auto parsed = parse_double_quoted();
            if (!parsed)
                return std::unexpected(parsed.error());
            value = std::move(*parsed);
        } else {
            std::string raw;
            while (!at_end() && peek() != '\n' && peek() != '\r') {
                // A '#' starts a comment only at the beginning or after a blank: "a#b" stays
                // whole, while "a #b" gives "a".
                if (peek() == '#' && (raw.empty() || is_blank(raw.back())))
                    break;
                raw += peek();
                advance();
            }
            // Trimming comes before substitution, so blanks at the end of a variable's value are
            // kept, and a '#' inside it starts no comment.
            while (!raw.empty() && is_blank(raw.back()))
                raw.pop_back();
            value = substitute(raw);
        }
        // Only a comment may follow a value on its line.
        skip_blanks();
        if (!at_end() && peek() != '\n' && peek() != '\r' && peek() != '#')
            return fail("unexpected characters after value");
        skip_line();
        m_apply(key, value);
        return {};
    }

    // Starts just after the opening quote and consumes the closing one. Newlines are kept as they
    // are, "\$" gives a plain dollar sign, and an escape outside the list is an error.
    core::AppResult<std::string> parse_double_quoted()
    {
        std::string value;
        while (!at_end() && peek() != '"') {
            char c = peek();
            advance();
            if (c == '\\') {
                // A backslash as the last character leaves the loop and is reported as an
                // unterminated value.
                if (at_end())
                    break;
                char escaped = peek();
                advance();
                switch (escaped) {
                case 'n': value += '\n'; break;
                case 'r': value += '\r'; break;
                case 't': value += '\t'; break;
                case '"':
                case '\\':
                case '$':
                case '\'': value += escaped; break;
                default: return fail(fmt::format("invalid escape '\\{}'", escaped));
                }
                continue;
            }
            if (c == '$') {
                value += expand_variable();
                continue;
            }
            value += c;
        }
        if (at_end())
            return fail("unterminated double-quoted value");
        advance();
        return value;
    }

    // Called after a '$' was consumed inside a double-quoted value.
    std::string expand_variable()
    {
        bool braced = !at_end() && peek() == '{';
        if (braced)
            advance();
        std::size_t start = m_offset;
        while (!at_end() && is_key_char(peek()) && peek() != '.')
            advance();
        std::string name(m_text.substr(start, m_offset - start));
        if (braced && !at_end() && peek() == '}')
            advance();
        if (name.empty())
            return braced ? "${" : "$";
        // An unset variable expands to nothing and is not an error.
        return m_lookup(name).value_or("");
    }

    // Expands references in an unquoted value. A backslash has no special meaning here, unlike in
    // double quotes.
    std::string substitute(std::string_view raw) const
    {
        std::string result;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '$') {
                result += raw[i];
                continue;
            }
            bool braced = i + 1 < raw.size() && raw[i + 1] == '{';
            std::size_t start = i + (braced ? 2 : 1);
            std::size_t end = start;
            while (end < raw.size() && is_key_char(raw[end]) && raw[end] != '.')
                ++end;
            // A '$' without a name after it stays literal, so "5$" remains "5$"; the characters
            // after it are copied by the next rounds.
            if (end == start) {
                result += '$';
                continue;
            }
            result += m_lookup(raw.substr(start, end - start)).value_or("");
            // The loop's ++i steps past the reference: for "$HOME/x" end is 5, i becomes 4 and the
            // next round sees '/'. For "${A}" i lands on the closing brace at 3.
            i = end - 1;
            if (braced && end < raw.size() && raw[end] == '}')
                i = end;
        }
        return result;
    }

    // The parser owns neither the text nor the callbacks, so all three must outlive it;
    // parse_env_text() runs it within a single expression.
    std::string_view m_text;
    EnvApply const& m_apply;
    EnvLookup const& m_lookup;
    std::size_t m_offset = 0;
    std::size_t m_line = 1;
};

} // namespace

core::AppResult<void> parse_env_text(std::string_view text, EnvApply const& apply, EnvLookup const& lookup)
{
    return EnvParser(text, apply, lookup).run();
}

void load_env_file(fs::path const& path, Override override_existing)
{
    std::error_code error;
    // A missing file is normal and is passed over without a log entry.
    if (!fs::is_regular_file(path, error))
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        app_log::warn(app_log::kTargetConfig, "failed to load env file {}: {}", path.string(), "cannot open file");
        return;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // With a last argument of 0, setenv leaves an existing variable alone; later references in the
    // file then see that existing value, not the file's.
    auto apply = [&](std::string const& key, std::string const& value) {
        setenv(key.c_str(), value.c_str(), override_existing == Override::Yes ? 1 : 0);
    };
    auto lookup = [](std::string_view name) -> std::optional<std::string> {
        // The view need not end in a null character, so getenv gets a copy that does.
        char const* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto result = parse_env_text(buffer.str(), apply, lookup);
    if (!result) {
        app_log::warn(app_log::kTargetConfig, "failed to load env file {}: {}", path.string(), result.error().message);
        return;
    }
    app_log::info(app_log::kTargetConfig, "loaded env file {}", path.string());
}

void load_dotenv_files()
{
    // In a development tree its own .env is the sole source, and variables already set win over
    // it.
    if (auto root = find_dev_project_root_from_exe()) {
        load_env_file(*root / kUserEnvName, Override::No);
        return;
    }
    // Order and flags give three levels: with A=1 in app.env, A=2 in the user's .env and A=3
    // already set, app.env leaves 3 alone and the user's file then makes it 2.
    if (auto packaged = find_packaged_resource(kPackagedEnvName))
        load_env_file(*packaged, Override::No);
    load_env_file(packaged_app_data_dir() / kUserEnvName, Override::Yes);
}

} // namespace velmora::infra::config
