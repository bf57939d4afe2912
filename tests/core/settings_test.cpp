/*
 * Tests the settings file in a fresh temporary home each time. readSetting either fills a caller
 * buffer and returns its length or returns a string, and writeSetting returns nonzero on success.
 * Values are stored in Mirvak.ini under a [GUI] section, and lines written by hand and other
 * sections survive writes.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

TEST(Settings, MissingFileReadsEmpty) {
    test::TempDir home;
    char buf[kSettingValueMax + 1];
    // With no file, the buffer form returns 0 and still leaves an empty string in the buffer.
    EXPECT_EQ(readSetting(SettingKey::LWPath, buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(readSetting(SettingKey::Resolution), "");
}

TEST(Settings, RoundTripOfEveryKey) {
    test::TempDir home;
    const std::pair<SettingKey, const char*> values[] = {
        {SettingKey::LWPath, "/home/me/LW"}, {SettingKey::ScenePath, "d:\\lw\\scenes"},
        {SettingKey::AudioPath, "/music"},    {SettingKey::Resolution, "3"},
        {SettingKey::FullScreen, "1"},        {SettingKey::Bilinear, "0"},
        {SettingKey::Threads, "2"},
        {SettingKey::Lighting, "1"},
    };
    for (auto [key, value] : values) EXPECT_NE(writeSetting(key, value), 0);
    // Replaces the existing line, so the file ends with Resolution=4 and no Resolution=3 anywhere.
    writeSetting(SettingKey::Resolution, "4");  // rewritten in place
    for (auto [key, value] : values) {
        if (key == SettingKey::Resolution) EXPECT_EQ(readSetting(key), "4");
        else EXPECT_EQ(readSetting(key), value);
    }
    const std::string file = home.read("Mirvak.ini");
    EXPECT_EQ(file.find("[GUI]"), 0u);
    EXPECT_NE(file.find("ScenePath=d:\\lw\\scenes"), std::string::npos);
    EXPECT_EQ(file.find("Resolution=3"), std::string::npos);
}

TEST(Settings, ForeignContentSurvivesAndNamesIgnoreCase) {
    test::TempDir home;
    // Here the key is lowercase under [gui], has spaces around the value and CRLF line ends; the
    // same key under [Other] must not be the one read.
    home.write("Mirvak.ini", "; made by hand\r\n[Other]\r\nLWPath=wrong\r\n\r\n[gui]\r\nlwpath = C:\\LW \r\nExtra=keep\r\n");
    EXPECT_EQ(readSetting(SettingKey::LWPath), "C:\\LW");
    writeSetting(SettingKey::Bilinear, "1");
    writeSetting(SettingKey::LWPath, "/lw");
    EXPECT_EQ(readSetting(SettingKey::LWPath), "/lw");
    EXPECT_EQ(readSetting(SettingKey::Bilinear), "1");
    EXPECT_EQ(readProfileString(settingsPath(), "Other", "LWPath"), "wrong");
    const std::string file = home.read("Mirvak.ini");
    EXPECT_NE(file.find("; made by hand"), std::string::npos);
    EXPECT_NE(file.find("Extra=keep"), std::string::npos);
}

TEST(Settings, ReadOnlyFileIsStillWrittenAndLongValuesCut) {
    test::TempDir home;
    writeSetting(SettingKey::FullScreen, "0");
    // Makes the file read-only for everyone; the next write is still expected to succeed and read
    // back.
    chmod(settingsPath().c_str(), 0444);
    EXPECT_NE(writeSetting(SettingKey::FullScreen, "1x"), 0);
    EXPECT_EQ(readSetting(SettingKey::FullScreen), "1x");
    writeSetting(SettingKey::AudioPath, std::string(300, 'a').c_str());
    char buf[kSettingValueMax + 1];
    // A 300-character value reads back cut to 191 characters in the buffer form.
    EXPECT_EQ(readSetting(SettingKey::AudioPath, buf), 191);
}

}  // namespace
}  // namespace mirvak
