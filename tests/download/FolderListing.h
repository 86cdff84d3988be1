#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/xattr.h>

// Helpers for download tests (test thread only).

// The names of everything directly in `folder` (empty when it is missing).
inline std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// Every path below `root`, relative to it, at any depth.
inline std::set<std::string> TreeBelow(const std::string& root)
{
    std::set<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
        paths.insert(std::filesystem::relative(entry.path(), root).string());
    return paths;
}

// The extended attribute `name` of `path`; none when it is not set or the
// file system keeps none.
inline std::optional<std::string> ReadXattr(const std::string& path, const char* name)
{
    char buffer[4096];
    const ssize_t size = getxattr(path.c_str(), name, buffer, sizeof buffer);
    if (size < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(size));
}

// Whether the file system under `folder` keeps user attributes.
inline bool KeepsUserXattrs(const std::string& folder)
{
    const std::string probe = folder + "/.xattr-probe";
    FILE* file = std::fopen(probe.c_str(), "w");
    if (file == nullptr)
        return false;
    std::fclose(file);
    const bool kept = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    std::remove(probe.c_str());
    return kept;
}
