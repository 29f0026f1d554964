/*
 * Gives each settings test a fresh directory, made by mkdtemp under the system temp directory,
 * with a tovik.ini path inside it. Write replaces the file's bytes and Read returns them
 * unchanged, both in binary mode. TearDown removes the whole directory.
 */
#pragma once
// A private directory with one settings file in it, for the settings tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class SettingsFileFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovik-ini-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "tovik.ini").string();
    }
    void TearDown() override
    {
        // Owner permissions are added back first, so remove_all still works if a test took them
        // away from the directory.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        std::filesystem::remove_all(dir_);
    }

    void Write(const std::string& content) const
    {
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file << content;
    }

    std::string Read() const
    {
        std::ifstream file(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path dir_;
    std::string path_;
};
