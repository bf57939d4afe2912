// mirvak pack / mirvak list: make MVK archives from files on disk, and show
// what an archive holds.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/commands.h"
#include "core/status.h"
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "storage/pak1.h"

namespace mirvak::app {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// CLI11 fills these fields during parsing. They are held through a shared_ptr captured by the
// callback, so they outlive addPackCommand.
struct PackOptions {
    std::string output;
    std::string base;
    std::string prefix;
    bool store = false;
    std::vector<std::string> files;
};

// Reads every byte. It fails if the file cannot be opened or a read error sets badbit; reaching
// end of file is not a failure.
bool readWhole(const fs::path& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The name the player will ask for: the path below base, with backslashes.
bool archiveName(const fs::path& file, const fs::path& base, std::string& name) {
    // Both paths are made canonical first, so symlinks and ".." are resolved before comparing. A
    // file outside base gives a path starting with "..", which is refused. For example, base /work
    // and file /work/Objects/box.lwo give "Objects\\box.lwo".
    const fs::path relative = fs::weakly_canonical(file).lexically_relative(fs::weakly_canonical(base));
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return false;
    name = relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return true;
}

// The files named on the command line, folders walked in name order.
bool collectFiles(const std::vector<std::string>& args, std::vector<fs::path>& files) {
    for (const std::string& arg : args) {
        std::error_code ec;
        // Files found in a folder are sorted per argument. The archive order is therefore argument
        // order, with name order inside each folder.
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> found;
            for (const auto& e : fs::recursive_directory_iterator(arg, ec))
                if (e.is_regular_file()) found.push_back(e.path());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(arg, ec)) {
            files.emplace_back(arg);
        } else {
            // One missing argument stops the whole pack before anything is read or written.
            std::fprintf(stderr, "mirvak pack: no such file '%s'\n", arg.c_str());
            return false;
        }
    }
    return true;
}

// Any method other than stored or PAK1 shows as "?".
const char* methodName(std::int32_t method) {
    return method == kArchiveStored ? "stored" : method == kArchivePak1 ? "pak1" : "?";
}

int runPack(const PackOptions& o) {
    std::vector<fs::path> paths;
    if (!collectFiles(o.files, paths)) return kExitUsage;
    const fs::path base = o.base.empty() ? fs::current_path() : fs::path(o.base);
    // Holds one buffer per path, indexed like paths.
    std::vector<Bytes> contents(paths.size());
    std::vector<ArchiveInput> inputs;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string name;
        if (!archiveName(paths[i], base, name)) {
            std::fprintf(stderr, "mirvak pack: '%s' is not below the base directory '%s' (see --base)\n",
                         paths[i].c_str(), base.c_str());
            return kExitUsage;
        }
        if (!readWhole(paths[i], contents[i])) {
            std::fprintf(stderr, "mirvak pack: cannot read '%s'\n", paths[i].c_str());
            return kExitFailed;
        }
        // The prefix is put in front verbatim, so it needs its own trailing backslash.
        inputs.push_back({o.prefix + name, contents[i]});
    }
    Bytes archive;
    std::vector<PackedEntry> report;
    std::string error;
    // A nonzero return is a failure, and error carries the message.
    if (buildArchive(inputs, o.store, archive, &report, &error) != 0) {
        std::fprintf(stderr, "mirvak pack: %s\n", error.c_str());
        return kExitFailed;
    }
    // An existing file is truncated. Checking the stream after close() catches both a failed open
    // and a failed write.
    std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "mirvak pack: cannot write '%s'\n", o.output.c_str());
        return kExitFailed;
    }
    std::uint64_t total = 0;
    // The ratio compares the archive to the total unpacked size. For example, 1000 bytes of files
    // in a 400-byte archive show 40.0%. An empty total shows 100% instead of dividing by zero.
    for (const PackedEntry& e : report) {
        std::printf("%-6s %10u %10u  %s\n", methodName(e.method), e.size, e.packedSize, e.name.c_str());
        total += e.size;
    }
    std::printf("%zu files, %llu bytes, archive %zu bytes (%.1f%%)\n", report.size(),
                static_cast<unsigned long long>(total), archive.size(),
                total ? 100.0 * double(archive.size()) / double(total) : 100.0);
    return kExitOk;
}

// The whole archive is read into memory before its directory is opened. A wrong signature is
// reported apart from other header damage.
int runList(const std::string& path) {
    Bytes image;
    if (!readWhole(path, image)) {
        std::fprintf(stderr, "mirvak list: cannot read '%s'\n", path.c_str());
        return kExitFailed;
    }
    ArchiveDirectory dir;
    const int rc = openArchiveDirectory(image, dir);
    if (rc == kWrongSignature) {
        std::fprintf(stderr, "mirvak list: '%s' is not an MVK archive (no \"DAT1\" signature)\n", path.c_str());
        return kExitFailed;
    }
    if (rc != 0) {
        std::fprintf(stderr, "mirvak list: '%s' has a damaged directory header\n", path.c_str());
        return kExitFailed;
    }
    std::printf("%-6s %10s %10s  %s\n", "method", "size", "packed", "name");
    ArchiveEntry e;
    int next = 0;
    // The loop runs while nextArchiveEntry returns 1. A negative value afterwards means the
    // directory broke off mid-way.
    while ((next = nextArchiveEntry(dir, e)) == 1) {
        std::span<const std::uint8_t> area;
        // When an entry's data lies outside the image, inside is false and both sizes stay "?".
        const bool inside = archiveEntryData(image, e, area);
        std::string size = "?", packed = "?";
        if (inside && e.method == kArchiveStored) {
            size = packed = std::to_string(area.size());
        } else if (inside && e.method == kArchivePak1) {
            // A negative result stays "?". Zero is only shown when the data really starts with
            // "PAK1", so an empty stream shows 0 while unreadable data stays "?".
            const std::int32_t unpacked = pak1UnpackedSize(area);
            if (unpacked > 0 || (unpacked == 0 && area.size() >= 4 && std::equal(area.begin(), area.begin() + 4, "PAK1")))
                size = std::to_string(unpacked);
            // The size field of a PAK1 entry is not read by the player; this packer puts
            // the stream's length there.
            if (e.size <= area.size()) packed = std::to_string(e.size);
        }
        std::printf("%-6s %10s %10s  %s\n", methodName(e.method), size.c_str(), packed.c_str(), e.name);
    }
    if (next < 0) {
        // dir.index is shown 1-based, next to the total entry count.
        std::fprintf(stderr, "mirvak list: damaged directory at entry %u of %u\n", dir.index + 1, dir.entryCount);
        return kExitFailed;
    }
    std::printf("%u entries\n", dir.entryCount);
    return kExitOk;
}

}  // namespace

// Each subcommand's options live in a shared_ptr kept by its callback, because CLI11 writes them
// during parse after this function returns. result must outlive the parse.
void addPackCommand(CLI::App& app, int& result) {
    auto opts = std::make_shared<PackOptions>();
    CLI::App* cmd = app.add_subcommand(
        "pack", "Make an MVK archive: each file PAK1-compressed when that pays, else stored");
    cmd->add_option("output", opts->output, "The archive to write (.mvk)")->required();
    cmd->add_option("files", opts->files, "Files or folders to put in it (folders are walked)")->required();
    cmd->add_option("--base", opts->base,
                    "Folder the names in the archive are relative to (default: the current folder)");
    cmd->add_option("--prefix", opts->prefix,
                    "Text put before every name, for scenes that name files by absolute path "
                    "(--prefix 'C:\\LW\\' makes Objects\\box.lwo answer to C:\\LW\\Objects\\box.lwo)");
    cmd->add_flag("--store", opts->store, "Store every file uncompressed");
    // CLI11 calls this after the pack subcommand's arguments are parsed, and the exit code goes
    // back through result.
    cmd->callback([opts, &result] { result = runPack(*opts); });

    auto path = std::make_shared<std::string>();
    CLI::App* list = app.add_subcommand("list", "List the entries of an MVK archive: method, size, packed size, name");
    list->add_option("archive", *path, "The archive (.mvk)")->required();
    list->callback([path, &result] { result = runList(*path); });
}

}  // namespace mirvak::app
