// The built meshinfo executable run as a person would, in a fresh folder per test.
#pragma once

#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct RunResult
{
    int status = -1;       // the exit status, or -1 when a signal ended the tool
    bool signaled = false; // killed by a signal (the shell reports 128 + its number)
    std::string out;
    std::string err;
};

// A path for the shell, whatever bytes it holds.
inline std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class MeshinfoRun : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("meshinfo-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes a file in the test's folder and returns its path, quoted for the shell.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return Quoted(path.string());
    }

    // Runs meshinfo with `args` (already quoted); standard output goes to `stdoutTarget` when given.
    RunResult Run(const std::string& args, const std::string& stdoutTarget = "",
                  const std::string& prefix = "")
    {
        return Shell(prefix + Quoted(MESHINFO_EXE) + " " + args, stdoutTarget);
    }

    // Runs a shell command, its standard output (unless sent to `stdoutTarget`) and error captured.
    RunResult Shell(const std::string& command, const std::string& stdoutTarget = "")
    {
        const std::filesystem::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        std::filesystem::remove(out);
        const std::string line = command + " >" +
                                 (stdoutTarget.empty() ? Quoted(out.string()) : stdoutTarget) + " 2>" +
                                 Quoted(err.string());
        const int raw = std::system(line.c_str());
        RunResult result;
        result.signaled = WIFSIGNALED(raw) || (WIFEXITED(raw) && WEXITSTATUS(raw) > 128);
        result.status = WIFEXITED(raw) && !result.signaled ? WEXITSTATUS(raw) : -1;
        result.out = testing_support::ReadFile(out);
        result.err = testing_support::ReadFile(err);
        return result;
    }

    std::filesystem::path dir_;
};
