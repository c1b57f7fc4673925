/*
 * Computes the points price of a product from rule rows and the user's JSON input.
 * points_cost_from_rules picks a rule, multiplies its base cost by one factor per parameter, and
 * for the detail-image product also by the screen count. Input that is missing or unreadable falls
 * back to a neutral factor or count of 1 instead of failing. Prices are worked out in double or 64
 * bits and clamped to 0..2147483647 before they are narrowed.
 */
#include "products/points_pricing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/base/text.h"
#include "products/product_texts.h"

namespace velmora::products {

namespace {

constexpr std::int32_t kMinScreenCount = 1;
constexpr std::int32_t kMaxScreenCount = 15;
constexpr double kMinIntegerFactor = 1;
constexpr double kMaxIntegerFactor = 15;
constexpr std::int64_t kMaxPrice = std::numeric_limits<std::int32_t>::max();

// Drops one leading '+'; false when a second sign follows it or nothing is left.
bool strip_plus_sign(std::string_view& text)
{
    // from_chars refuses a leading '+', so it is removed here. The sign check then stops "+-5",
    // which from_chars would otherwise read as -5.
    if (text.empty() || text.front() != '+')
        return !text.empty();
    text.remove_prefix(1);
    return !text.empty() && text.front() != '+' && text.front() != '-';
}

// Optional sign, then digits only, within 32 bits.
std::optional<std::int32_t> parse_i32(std::string_view text)
{
    if (!strip_plus_sign(text))
        return std::nullopt;
    std::int32_t number = 0;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be used up: "3.5", "3 " and an empty rest after the sign all fail, as
    // does a number beyond 32 bits.
    if (status != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// A floating-point literal taking the whole text (an optional leading '+',
// "inf" and "nan" included); no blanks are removed.
std::optional<double> parse_f64(std::string_view text)
{
    if (!strip_plus_sign(text))
        return std::nullopt;
    double number = 0;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A literal outside the range of double, such as "1e999", is refused rather than turned into
    // infinity.
    if (status != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// Clamps in 64 bits before narrowing, so a huge count becomes 15 instead of wrapping.
std::int32_t clamp_screen_count(std::int64_t count)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(count, kMinScreenCount, kMaxScreenCount));
}

// Saturates values beyond 64 bits; only the clamp to 1..15 follows.
std::int64_t truncate_toward_zero(double number)
{
    if (std::isnan(number))
        return kMinScreenCount;
    // Casting a double beyond the 64-bit range is undefined. The bound lies just under 2^63, about
    // 9.223e18, so whatever passes both checks can be cast.
    if (number >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (number <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
}

// Two passes let a rule for the exact model win over a general one with a blank model key,
// wherever they stand in the list; within a pass the first match wins. Both texts must arrive
// trimmed, and the pointer refers into the caller's rules.
ProductPointsRuleRow const* choose_rule(
    std::span<ProductPointsRuleRow const> rules, std::string_view product_type, std::string_view model_key)
{
    auto const same_product = [&](ProductPointsRuleRow const& rule) { return core::trim_unicode(rule.product_type) == product_type; };
    for (auto const& rule : rules) {
        if (same_product(rule) && core::trim_unicode(rule.model_key) == model_key)
            return &rule;
    }
    for (auto const& rule : rules) {
        if (same_product(rule) && core::trim_unicode(rule.model_key).empty())
            return &rule;
    }
    return nullptr;
}

// Uses the input value itself as the factor, cut to a whole number from 1 to 15: 3.9 gives 3, 0
// gives 1 and "20" gives 15. Missing, unreadable or NaN values give 1.
double integer_multiplier(nlohmann::json const* input_value)
{
    double x = 1;
    if (input_value != nullptr && input_value->is_number())
        x = input_value->get<double>();
    else if (input_value != nullptr && input_value->is_string())
        x = parse_f64(input_value->get_ref<std::string const&>()).value_or(1);
    if (std::isnan(x))
        return 1;
    return std::floor(std::clamp(x, kMinIntegerFactor, kMaxIntegerFactor));
}

// Text is taken as it is, because dump would put quotes around it and miss the table's key. A
// missing value has no key, while a JSON null has the key "null".
std::optional<std::string> lookup_key(nlohmann::json const* input_value)
{
    if (input_value == nullptr)
        return std::nullopt;
    if (input_value->is_string())
        return input_value->get<std::string>();
    // Flags, numbers (integers plain, others with a point or an exponent),
    // null, arrays and objects: their compact JSON text.
    return input_value->dump();
}

// Looks the key up in the parameter's own table. A factor that is unknown, unreadable, zero,
// negative or NaN counts as 1, so a faulty entry cannot make a product free.
double factor_for(nlohmann::json const& parameter_rule, std::optional<std::string> const& key)
{
    if (!key)
        return 1;
    auto found = parameter_rule.find(*key);
    if (found == parameter_rule.end())
        return 1;
    std::optional<double> factor;
    if (found->is_number())
        factor = found->get<double>();
    else if (found->is_string())
        factor = parse_f64(found->get_ref<std::string const&>());
    return factor && *factor > 0 ? *factor : 1;
}

// Factors multiply before a single rounding: a cost of 10 with factors 1.5 and 3 gives 45.
std::int64_t price_with_parameters(std::int32_t points_cost, nlohmann::json const& parameters, nlohmann::json const& input)
{
    double multiplier = 1.0;
    // A free JSON object iterates in ascending byte order of its keys.
    for (auto const& [name, parameter_rule] : parameters.items()) {
        if (!parameter_rule.is_object())
            continue;
        // Stays null when the input is no object or lacks this name; both kinds of factor then
        // give 1.
        nlohmann::json const* input_value = nullptr;
        if (input.is_object()) {
            auto found = input.find(name);
            if (found != input.end())
                input_value = &*found;
        }
        // Only the JSON flag true selects the integer factor; the number 1 or the text "true"
        // leaves the table lookup in force.
        auto multiply = parameter_rule.find(kMultiplyByIntegerValueKey);
        if (multiply != parameter_rule.end() && multiply->is_boolean() && multiply->get<bool>())
            multiplier *= integer_multiplier(input_value);
        else
            multiplier *= factor_for(parameter_rule, lookup_key(input_value));
    }
    // Halves round away from zero: 5 * 0.5 = 2.5 becomes 3.
    double const price = std::round(multiplier * static_cast<double>(points_cost));
    // Clamping does not remove a NaN, and casting one to an integer is undefined. An infinite
    // price is clamped to the maximum.
    if (std::isnan(price))
        return 0;
    return static_cast<std::int64_t>(std::clamp(price, 0.0, static_cast<double>(kMaxPrice)));
}

bool has_member(std::optional<nlohmann::json> const& value, std::string_view key)
{
    return value && value->is_object() && value->contains(key);
}

} // namespace

std::int32_t detail_screen_count_from_json_value(nlohmann::json const& value)
{
    // Text must be a plain whole number: "7" gives 7 and "20" gives 15, but "3.5" gives 1,
    // although the number 3.5 below gives 3.
    if (value.is_string())
        return parse_i32(value.get_ref<std::string const&>()).transform(clamp_screen_count).value_or(kMinScreenCount);
    // Comes before the signed case, since is_number_integer is true for unsigned values as well.
    // Taking the minimum first keeps a value above the signed 64-bit range from turning negative
    // in the cast.
    if (value.is_number_unsigned())
        return clamp_screen_count(static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), kMaxScreenCount)));
    if (value.is_number_integer())
        return clamp_screen_count(value.get<std::int64_t>());
    if (value.is_number_float())
        return clamp_screen_count(truncate_toward_zero(value.get<double>()));
    // Flags, null, arrays and objects count as one screen.
    return kMinScreenCount;
}

std::int32_t points_cost_from_rules(
    std::span<ProductPointsRuleRow const> rules, std::string_view product_type, std::string_view model_key, nlohmann::json const& input)
{
    // Trimmed once here, as choose_rule and the product comparison below expect.
    product_type = core::trim_unicode(product_type);
    model_key = core::trim_unicode(model_key);
    auto const* rule = choose_rule(rules, product_type, model_key);
    if (rule == nullptr)
        return 0;

    // The detail-image product is priced per screen unless its own parameters
    // already count the screens.
    bool const per_screen = product_type == kDetailImageProductType && !has_member(rule->points_cost_params, kDetailScreenCountKey);
    // A copy, so that removing the screen count leaves the caller's input untouched.
    nlohmann::json working = input;
    std::int32_t screen_count = 1;
    if (per_screen && working.is_object()) {
        auto found = working.find(kDetailScreenCountKey);
        if (found != working.end()) {
            screen_count = detail_screen_count_from_json_value(*found);
            working.erase(found);
        }
    }

    std::int64_t price = rule->points_cost;
    auto const& parameters = rule->points_cost_params;
    // A rule without usable parameters keeps its plain cost, and a cost of zero or less is never
    // multiplied.
    if (rule->points_cost > 0 && parameters && parameters->is_object() && !parameters->empty())
        price = price_with_parameters(rule->points_cost, *parameters, working);
    // The parameter price is already rounded here: cost 5 with factor 0.5 gives 3, and four
    // screens give 12, not 10. At most 2147483647 * 15 is reached, which fits 64 bits.
    if (per_screen)
        price = std::clamp<std::int64_t>(price * screen_count, 0, kMaxPrice);
    // A negative rule never turns into a credit.
    return static_cast<std::int32_t>(std::max<std::int64_t>(price, 0));
}

} // namespace velmora::products
