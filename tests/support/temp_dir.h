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

// Makes `folder` the process's working folder until the object goes out of
// scope.
class WorkingFolder {
public:
    explicit WorkingFolder(std::filesystem::path const& folder)
        : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(m_previous); }
    WorkingFolder(WorkingFolder const&) = delete;
    WorkingFolder& operator=(WorkingFolder const&) = delete;

private:
    std::filesystem::path m_previous;
};

// Writes `content` to `path`, creating missing parent folders.
void write_file(std::filesystem::path const& path, std::string const& content);
std::string read_file(std::filesystem::path const& path);
// The names of the entries of `folder`, sorted.
std::vector<std::string> names_in(std::filesystem::path const& folder);

} // namespace velmora::testing
