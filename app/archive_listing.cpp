#include "app/archive_listing.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/status.h"

namespace mirvak::app {

namespace {

constexpr std::size_t kEntryFixed = 20;  // recordLength, method, size, reserved, dataOffset
constexpr std::size_t kNameMax = 191;

std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

bool holds(const std::string& lower, const char* part) { return lower.find(part) != std::string::npos; }

}  // namespace

int listArchive(std::span<const std::uint8_t> b, ArchiveListing& out) {
    out = ArchiveListing{};
    if (b.size() < 8 || std::memcmp(b.data(), "DAT1", 4) != 0) return kWrongSignature;
    const std::uint32_t count = u32At(b, 4);
    ArchiveListing found;
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at > b.size() || b.size() - at < kEntryFixed + 1) return kFailed;
        const std::uint32_t recordLength = u32At(b, at);
        // A record must cover its fixed fields and a terminator, or the walk would stall.
        if (recordLength < kEntryFixed + 1) return kFailed;
        const std::size_t nameRoom = std::min<std::size_t>(b.size() - at - kEntryFixed, kNameMax + 1);
        const auto* name = reinterpret_cast<const char*>(b.data() + at + kEntryFixed);
        const std::size_t len = strnlen(name, nameRoom);
        if (len == nameRoom) return kFailed;  // no terminator where one must be
        const std::string entry(name, len);
        std::string lower = entry;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // The launcher puts each scene at the top of its list, so the show plays
        // the directory's scenes from last to first; archives are made for that order.
        if (holds(lower, "lws")) found.scenes.insert(found.scenes.begin(), entry);
        else if (!holds(lower, "lwo") && !holds(lower, "tga") && !holds(lower, "jpg") && !holds(lower, "prk"))
            found.music = entry;
        if (recordLength > b.size() - at) {
            if (i + 1 < count) return kFailed;
            break;
        }
        at += recordLength;
    }
    out = std::move(found);
    return kOk;
}

}  // namespace mirvak::app
