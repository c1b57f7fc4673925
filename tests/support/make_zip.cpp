/*
 * Builds ZIP archives for tests by handing a Python script to a child interpreter. The script
 * first writes the entries with zipfile, then reopens the finished file and patches the size
 * fields in place, since zipfile records the true sizes itself.
 */
#include "support/make_zip.h"

#include <gtest/gtest.h>

#include "infra/child_process.h"

namespace velmora::testing {

void make_zip(
    std::filesystem::path const& archive, nlohmann::json const& entries, std::map<std::string, std::uint32_t> const& declared_sizes)
{
    std::filesystem::create_directories(archive.parent_path());
    // The link entry's mode 0o120777 sits in the upper 16 bits of the external attributes, where
    // Unix modes go. A central record takes 46 bytes plus name, extra field and comment, so after
    // a five-letter name with neither of the others the next record starts 51 bytes on. Names in
    // the size map that match no entry are ignored.
    auto const script = "import json,struct,sys,zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    for name, data in json.loads(sys.argv[2]).items():\n"
                        "        if isinstance(data, dict) and 'zeros' in data:\n"
                        "            z.writestr(name, bytes(data['zeros']), zipfile.ZIP_DEFLATED)\n"
                        "        elif isinstance(data, dict):\n"
                        "            info = zipfile.ZipInfo(name)\n"
                        "            info.external_attr = 0o120777 << 16\n"
                        "            z.writestr(info, data['link'])\n"
                        "        else:\n"
                        "            z.writestr(name, data)\n"
                        "declared = json.loads(sys.argv[3])\n"
                        "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                        "end = data.rfind(b'PK\\x05\\x06')\n"
                        "count, central = struct.unpack_from('<H', data, end + 10)[0], struct.unpack_from('<I', data, end + 16)[0]\n"
                        "for _ in range(count):\n"
                        "    name_length, extra_length, comment_length = struct.unpack_from('<HHH', data, central + 28)\n"
                        "    name = data[central + 46:central + 46 + name_length].decode()\n"
                        "    if name in declared:\n"
                        "        struct.pack_into('<I', data, central + 24, declared[name])\n"
                        "        struct.pack_into('<I', data, struct.unpack_from('<I', data, central + 42)[0] + 22, declared[name])\n"
                        "    central += 46 + name_length + extra_length + comment_length\n"
                        "open(sys.argv[1], 'wb').write(data)\n";
    // Entries travel on the command line, so a large run of zeros costs only its count there.
    auto run = infra::child_process::run(
        {VELMORA_PYTHON3, {"-c", script, archive.string(), entries.dump(), nlohmann::json(declared_sizes).dump()}});
    // A fatal assertion leaves only this function: the caller goes on unless it checks for the
    // failure.
    ASSERT_TRUE(run && run->succeeded()) << (run ? run->standard_error : run.error().message);
}

} // namespace velmora::testing
