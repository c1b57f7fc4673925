# Run with -P: writes OUTPUT, a C++ source that defines the function
# `std::string_view NAMESPACE::FUNCTION()` answering the bytes of INPUT.
# The file is rewritten only when its content changes.

file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
get_filename_component(input_name ${INPUT} NAME)
file(WRITE ${OUTPUT}.new
"// Generated from ${input_name} at build time; do not edit.
#include <string_view>

namespace ${NAMESPACE} {
namespace {
constexpr unsigned char kBytes[] = {
    ${bytes}};
} // namespace

std::string_view ${FUNCTION}() { return {reinterpret_cast<char const*>(kBytes), sizeof kBytes}; }

} // namespace ${NAMESPACE}
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
