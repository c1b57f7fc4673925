#include "support/make_zip.h"

#include <gtest/gtest.h>

#include "infra/child_process.h"

namespace velmora::testing {

void make_zip(std::filesystem::path const& archive, nlohmann::json const& entries)
{
    std::filesystem::create_directories(archive.parent_path());
    auto const script = "import json,sys,zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    for name, data in json.loads(sys.argv[2]).items():\n"
                        "        if isinstance(data, dict):\n"
                        "            info = zipfile.ZipInfo(name)\n"
                        "            info.external_attr = 0o120777 << 16\n"
                        "            z.writestr(info, data['link'])\n"
                        "        else:\n"
                        "            z.writestr(name, data)\n";
    auto run = infra::child_process::run({VELMORA_PYTHON3, {"-c", script, archive.string(), entries.dump()}});
    ASSERT_TRUE(run && run->succeeded()) << (run ? run->standard_error : run.error().message);
}

} // namespace velmora::testing
