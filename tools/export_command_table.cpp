// Build-time tool: writes the backend's command table as JSON, the form the
// web UI keeps a copy of.
//
//   export_command_table <output.json>

#include <cstdio>

#include <fmt/format.h>

#include "api/command_table_export.h"
#include "infra/atomic_file.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fmt::print(stderr, "usage: {} <output.json>\n", argv[0]);
        return 2;
    }
    auto written = velmora::infra::atomic_file::write_file(argv[1], velmora::api::command_table_document());
    if (!written) {
        fmt::print(stderr, "cannot write {}: {}\n", argv[1], written.error().message);
        return 1;
    }
    return 0;
}
