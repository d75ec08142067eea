#pragma once

// Runs the current test program again as a child with one test selected and
// some environment variables set on top of the parent's; the child's exit
// status and its standard output and error.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace childprocess {

struct ChildRun {
    int status = -1;
    std::string out;
    std::string err;

    bool Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

inline ChildRun RunChild(const std::string& test, const std::vector<std::pair<std::string, std::string>>& variables)
{
    ChildRun run;
    char folder[] = "/tmp/ferrow-child-XXXXXX";
    if (!mkdtemp(folder))
        return run;
    const std::string outPath = std::string(folder) + "/out", errPath = std::string(folder) + "/err";
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) > 0) {
        const std::string filter = "--gtest_filter=" + test;
        char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            bool replaced = false;
            for (const auto& variable : variables)
                replaced = replaced || std::string(*e).rfind(variable.first + "=", 0) == 0;
            if (!replaced)
                env.emplace_back(*e);
        }
        for (const auto& variable : variables)
            env.push_back(variable.first + "=" + variable.second);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        if (posix_spawn(&pid, self, &actions, nullptr, argv, envp.data()) == 0)
            waitpid(pid, &run.status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    auto read = [](const std::string& path) {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    run.out = read(outPath);
    run.err = read(errPath);
    std::filesystem::remove_all(folder);
    return run;
}
} // namespace childprocess
