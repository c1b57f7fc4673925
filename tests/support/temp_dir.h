#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

// A fresh folder under the system temporary folder, removed with its contents
// when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path operator/(std::string const& child) const { return m_path / child; }

private:
    std::filesystem::path m_path;
};

// Writes `content` to `path`, creating missing parent folders.
void write_file(std::filesystem::path const& path, std::string const& content);
std::string read_file(std::filesystem::path const& path);
// The names of the entries of `folder`, sorted.
std::vector<std::string> names_in(std::filesystem::path const& folder);

} // namespace velmora::testing
