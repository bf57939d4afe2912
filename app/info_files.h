// mirvak info: where the objects and pictures a load looked for were found.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>

#include "storage/content.h"

namespace mirvak::app {

// How a file was found, as the JSON and the text say it.
inline const char* foundByName(FoundBy by) {
    switch (by) {
        case FoundBy::kName: return "name";        // as named
        case FoundBy::kTail: return "tail";        // a shorter tail of the name, without its foreign root
        case FoundBy::kIndex: return "index";      // its file name, somewhere in the content tree
        case FoundBy::kStandIn: return "standIn";  // the same picture under another extension
        case FoundBy::kMissing: break;
    }
    return "missing";
}

// Every object and picture the content looked for: kind, name, who named it,
// and where it was found ("place") or that it is missing ("place" null).
inline nlohmann::ordered_json contentFilesSummary(const Content& content) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const ContentRecord& r : content.records) {
        nlohmann::ordered_json f;
        f["kind"] = r.kind == FileKind::kObject ? "object" : r.kind == FileKind::kPicture ? "picture" : "file";
        f["name"] = r.name;
        f["wantedBy"] = r.wantedBy;
        f["found"] = r.found.by != FoundBy::kMissing;
        f["foundBy"] = foundByName(r.found.by);
        f["place"] = r.found.by != FoundBy::kMissing ? nlohmann::ordered_json(r.found.place) : nlohmann::ordered_json();
        files.push_back(f);
    }
    return files;
}

// The text form: one line per file.
inline void printContentFiles(const nlohmann::ordered_json& files, std::FILE* out) {
    std::fprintf(out, "files       %zu looked for\n", files.size());
    for (const nlohmann::ordered_json& f : files) {
        const std::string by = f["foundBy"].get<std::string>();
        std::fprintf(out, "  %-7s %s (%s): ", f["kind"].get<std::string>().c_str(), f["name"].get<std::string>().c_str(),
                     f["wantedBy"].get<std::string>().c_str());
        if (!f["found"].get<bool>()) {
            std::fprintf(out, "missing\n");
            continue;
        }
        const char* how = by == "name" ? "" : by == "tail" ? " (by a shorter path)" : by == "index" ? " (by its file name)"
                                                                                                   : " (stands in)";
        std::fprintf(out, "%s%s\n", f["place"].get<std::string>().c_str(), how);
    }
}

}  // namespace mirvak::app
