/*
 * Turns one database row into a `core::Task`. Columns are read by position first; enum names and
 * JSON documents arrive as text in that pass and are converted afterwards by small helpers that
 * word their failures alike. The first failure ends the mapping, so a caller gets a whole task or
 * an error.
 */
#include "infra/db/task_row.h"

#include "core/base/error_format.h"
#include "infra/db/sqlite.h"
#include "infra/json/strict_json.h"

namespace velmora::infra::db {

using core::AppError;
using core::AppResult;
using core::Task;

namespace {

// For a misspelt status the message carries index 7 and the parser's own words.
std::unexpected<AppError> conversion_error(Row const& row, int index, std::string_view detail)
{
    return core::format_error(kRowConversionError, column_type_name(row.column_type(index)), index, detail);
}

AppResult<nlohmann::json> parse_stored_json(Row const& row, int index, std::string const& text)
{
    auto parsed = json::parse(text);
    if (!parsed)
        return conversion_error(row, index, parsed.error().message);
    return parsed->to_sorted_nlohmann();
}

template <class Enum>
AppResult<Enum> convert_enum(Row const& row, int index, std::string const& text, AppResult<Enum> (*parse)(std::string_view))
{
    auto value = parse(text);
    if (!value)
        return conversion_error(row, index, value.error().message);
    return *value;
}

} // namespace

AppResult<Task> map_task_row(Row const& row)
{
    // The indexes follow `kTaskColumns`: moving a column there means changing its index here, also
    // in the converter calls below.
    Task task;
    task.id = TRY(row.text(0));
    task.product_type = TRY(row.text(1));
    task.product_version = TRY(row.text(2));
    task.product_name = TRY(row.text(3));
    task.file_path = TRY(row.text(4));
    auto const executor_text = TRY(row.text(6));
    auto const status_text = TRY(row.text(7));
    auto const input_text = TRY(row.text(8));
    auto const role_text = TRY(row.text(16));

    auto const output_text = TRY(row.optional_text(9));
    auto const cloud_result_text = TRY(row.optional_text(14));
    task.parent_id = TRY(row.optional_text(15));
    task.error = TRY(row.optional_text(11));

    // Only the low 32 bits of the stored points count.
    task.points_spent = static_cast<std::int32_t>(static_cast<std::uint32_t>(TRY(row.int64(5))));
    task.created_at = static_cast<std::uint64_t>(TRY(row.int64(12)));
    task.updated_at = static_cast<std::uint64_t>(TRY(row.int64(13)));
    if (auto progress = TRY(row.optional_real(10)))
        task.progress = static_cast<float>(*progress);

    // Conversion waits until the columns have been read, so a failed read is reported before a
    // misspelt enum name.
    task.executor_type = TRY(convert_enum(row, 6, executor_text, core::parse_executor_type));
    task.status = TRY(convert_enum(row, 7, status_text, core::parse_task_status));
    task.task_role = TRY(convert_enum(row, 16, role_text, core::parse_task_role));

    task.input = TRY(parse_stored_json(row, 8, input_text));
    // NULL leaves the field as constructed; a stored text, even an empty one, has to pass the
    // parser.
    if (output_text)
        task.output = TRY(parse_stored_json(row, 9, *output_text));
    if (cloud_result_text)
        task.cloud_result = TRY(parse_stored_json(row, 14, *cloud_result_text));
    return task;
}

} // namespace velmora::infra::db
