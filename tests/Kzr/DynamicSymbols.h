#pragma once

// The dynamic symbols a shared library defines, as `nm -D --defined-only`
// lists them (NM_PROGRAM is the build's nm), mangled or demangled.

#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

inline std::set<std::string> DefinedDynamicSymbols(const std::string& library, bool demangled)
{
    const std::string command =
        std::string(NM_PROGRAM) + (demangled ? " -DC" : " -D") + " --defined-only " + library;
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // "<address> <type> <name>"; a demangled name may hold spaces.
        const size_t first = text.find(' ');
        const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
        if (second != std::string::npos && second + 1 < text.size())
            names.insert(text.substr(second + 1));
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}
