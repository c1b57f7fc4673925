#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Which local file a task is about, read from its input. The product-bound
// choices are members of `ProductDefinition` (product_catalog.h).
namespace velmora::products {

// A string gives itself, an array whose first element is a string gives that
// element; anything else gives an empty text.
std::string value_first_path_string(nlohmann::json const* value);

// Non-blank after trimming, with a folder separator or a drive letter.
bool is_path_like(std::string_view text);

// The first path-like value under `keys`, then the model display's source
// image; an empty text when none. `input` may be null (no input object).
std::string image_path_from_input_keys(nlohmann::json const* input, std::span<std::string_view const> keys);

} // namespace velmora::products
