/*
 * Decides what the workspace's library folders and product base images are called in a given
 * locale, and recognises such names again. Creating a name first reduces the locale text to a
 * known code, then picks the simplified, traditional or English spelling. Recognition ignores the
 * locale and accepts all three spellings, because a workspace may have been filled under another
 * language. Path tests compare normalised text and never touch the file system.
 */
#include "core/base/workspace_library_dirs.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/base/text.h"

namespace velmora::core::workspace_library_dirs {

namespace fs = std::filesystem;

namespace {

struct FolderNames {
    std::string_view simplified;
    std::string_view traditional;
    std::string_view english;
};

constexpr FolderNames kProducts {"商品库", "商品庫", "Products"};
constexpr FolderNames kModels {"模特库", "模特庫", "Models"};
constexpr FolderNames kAssets {"素材库", "素材庫", "Assets"};
constexpr FolderNames kScenes {"场景库", "場景庫", "Scenes"};
// An older name of the products folder: recognised, never created.
constexpr std::string_view kLegacyProductsFolder = "产品库";

constexpr std::string_view kBaseImageSimplified = "基准图";
constexpr std::string_view kBaseImageTraditional = "基準圖";
constexpr std::string_view kBaseImageEnglish = "BaseImage";

FolderNames const& names_of(LibraryKind kind)
{
    switch (kind) {
    case LibraryKind::Products: return kProducts;
    case LibraryKind::Models: return kModels;
    case LibraryKind::Assets: return kAssets;
    case LibraryKind::Scenes: return kScenes;
    }
    // Reached only by a value outside the enumerators; it also gives the function a result on
    // every path.
    return kProducts;
}

// Spanish, Portuguese, French and Japanese share the English stem; the default locale takes the
// simplified one.
std::string_view base_image_stem(std::optional<std::string_view> locale)
{
    auto code = normalize_app_locale(locale);
    if (uses_english_library_names(code))
        return kBaseImageEnglish;
    return code == "zh-TW" ? kBaseImageTraditional : kBaseImageSimplified;
}

// Lets callers pass "png" or ".png": the file name format adds its own dot. Text made only of dots
// becomes empty.
std::string strip_leading_dots(std::string_view extension)
{
    while (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    return std::string(extension);
}

} // namespace

std::string normalize_app_locale(std::optional<std::string_view> locale)
{
    // A missing locale and unrecognised text both end at the default, so callers have no failure
    // to handle.
    if (!locale)
        return std::string(kDefaultLocale);
    auto trimmed = trim_unicode(*locale);
    // Surrounding blanks and ASCII case are ignored here: " EN " gives "en".
    for (std::string_view code : {"en", "es", "pt", "fr"}) {
        if (equals_ignoring_ascii_case(trimmed, code))
            return std::string(code);
    }
    if (trimmed == "zh-TW")
        return "zh-TW";
    if (equals_ignoring_ascii_case(trimmed, "ja-JP"))
        return "ja-JP";
    // Display names of languages are accepted as well as codes. They are compared exactly after
    // trimming.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNativeNames {{
        {"English", "en"},
        {"english", "en"},
        {"Español", "es"},
        {"Português", "pt"},
        {"Français", "fr"},
        {"日本語", "ja-JP"},
        {"繁體中文", "zh-TW"},
    }};
    for (auto const& [name, code] : kNativeNames) {
        if (trimmed == name)
            return std::string(code);
    }
    return std::string(kDefaultLocale);
}

// Expects a code from normalize_app_locale: the comparison is exact, so "EN" would not match.
bool uses_english_library_names(std::string_view locale_code)
{
    return locale_code == "en" || locale_code == "es" || locale_code == "pt" || locale_code == "fr" || locale_code == "ja-JP";
}

std::string library_folder_name(LibraryKind kind, std::optional<std::string_view> locale)
{
    auto code = normalize_app_locale(locale);
    auto const& names = names_of(kind);
    if (uses_english_library_names(code))
        return std::string(names.english);
    return std::string(code == "zh-TW" ? names.traditional : names.simplified);
}

std::string product_base_image_file_name(std::optional<std::string_view> locale, std::string_view extension)
{
    return fmt::format("{}.{}", base_image_stem(locale), strip_leading_dots(trim_unicode(extension)));
}

std::string product_base_image_backup_file_name(
    std::optional<std::string_view> locale, std::uint64_t number, std::optional<std::string_view> extension)
{
    auto stem = base_image_stem(locale);
    // A missing or blank extension leaves off the dot too: number 2 gives "BaseImage2" in English,
    // and with "png" "BaseImage2.png".
    if (extension) {
        auto trimmed = trim_unicode(*extension);
        if (!trimmed.empty())
            return fmt::format("{}{}.{}", stem, number, trimmed);
    }
    return fmt::format("{}{}", stem, number);
}

bool is_product_base_image_file_name(fs::path const& path)
{
    auto stem_path = path.stem();
    if (stem_path.empty())
        return false;
    auto const& stem = stem_path.native();
    // A native file name may hold arbitrary bytes; one that is not valid UTF-8 is not taken for a
    // base image.
    if (!is_valid_utf8(stem))
        return false;
    for (std::string_view base : {kBaseImageSimplified, kBaseImageTraditional, kBaseImageEnglish}) {
        if (!std::string_view(stem).starts_with(base))
            continue;
        // What follows the stem must be digits or nothing, which covers both the image and its
        // numbered backups: "BaseImage" and "BaseImage12" match, "BaseImage_1" does not.
        auto rest = std::string_view(stem).substr(base.size());
        bool digits_only = true;
        for (char c : rest)
            digits_only = digits_only && c >= '0' && c <= '9';
        if (digits_only)
            return true;
    }
    return false;
}

std::string normalize_path_key(fs::path const& path)
{
    auto key = to_valid_utf8(path.native());
    for (char& c : key) {
        if (c == '\\')
            c = '/';
    }
    // Without this "/w/Products/" and "/w/Products" would be different keys. The root "/" becomes
    // an empty key.
    while (!key.empty() && key.back() == '/')
        key.pop_back();
    return key;
}

bool is_path_under_library(fs::path const& workspace, LibraryKind kind, fs::path const& candidate)
{
    // Scene folders are not tested at all: for this kind the answer is false whatever the path.
    if (kind == LibraryKind::Scenes)
        return false;
    // Lexical resolution keeps "<library>/../x" from counting as inside.
    auto candidate_key = normalize_path_key(candidate.lexically_normal());
    auto const& names = names_of(kind);
    std::vector<std::string_view> folder_names {names.simplified, names.traditional, names.english};
    // Files still lying in a folder with the older name count as products.
    if (kind == LibraryKind::Products)
        folder_names.push_back(kLegacyProductsFolder);
    for (auto name : folder_names) {
        auto library_key = normalize_path_key((workspace / name).lexically_normal());
        if (candidate_key == library_key)
            return true;
        // The separator check keeps "/w/Products2/a" from counting as inside "/w/Products". The
        // size test must come first, since it makes the index valid.
        if (candidate_key.size() > library_key.size() && candidate_key.starts_with(library_key) && candidate_key[library_key.size()] == '/')
            return true;
    }
    return false;
}

} // namespace velmora::core::workspace_library_dirs
