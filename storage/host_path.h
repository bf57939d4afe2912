// Windows paths from scenes and objects, mapped to this host's files.
//
// Scenes made on Windows name files with backslashes, drive letters and the
// wrong case. Everything above the file layer keeps that form; only the code
// that opens a file on disk asks this module where the file really is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirvak {

struct HostPath {
    bool hadDrive = false;  // "C:\dir\file" or LightWave's "C:dir/file"
    std::string rest;       // slashes only, drive dropped; leading separators kept when there was no drive
};

// Splits off a drive prefix and turns backslashes into slashes.
HostPath splitWindowsPath(std::string_view path);

// The path as it exists on disk, matching each component case-insensitively
// when the exact spelling does not exist (an exact match wins); "" when no file
// or directory answers to it. Relative paths resolve against the current directory.
std::string resolveExistingPath(std::string_view hostPath);

// For writing: the directory resolved as above, the last component kept as given;
// "" when the directory does not exist.
std::string resolveWritablePath(std::string_view hostPath);

// The candidates, in order, under which a requested (Windows-form) path is looked
// for on disk: the path itself (from the root when it had a drive), then the path
// under each content directory. Candidates over 191 characters are left out.
std::vector<std::string> diskCandidates(std::string_view path, const std::vector<std::string>& contentDirs);

}  // namespace mirvak
