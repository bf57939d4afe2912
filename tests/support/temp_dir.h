// A fresh directory per test, made the program's home (MIRVAK_HOME) and the
// current directory for the test's lifetime, and removed afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace mirvak::test {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/mirvak-test-XXXXXX";
        path_ = mkdtemp(tmpl);
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        setenv("MIRVAK_HOME", path_.c_str(), 1);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::current_path(oldCwd_, ec);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
        unsetenv("MIRVAK_HOME");
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    // Writes a file (creating its directories) and returns its full path.
    std::string write(const std::string& rel, const std::string& bytes) const {
        const std::filesystem::path p = std::filesystem::path(path_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string read(const std::string& rel) const {
        std::ifstream in(std::filesystem::path(path_) / rel, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
    std::filesystem::path oldCwd_;
};

}  // namespace mirvak::test
