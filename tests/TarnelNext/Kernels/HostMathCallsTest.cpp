// The host build of the kernel texts computes min, max and clamp inline: no
// function the CPU path tracer's hot loop reaches (the host ray cast, the
// sample loop, the light connections and the light tree) calls the C
// library's fmin or fmax. Read from the disassembly of the built library:
// the direct calls and jumps of every function, followed from those roots.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using CallGraph = std::map<std::string, std::set<std::string>>;

// function -> the functions it calls or jumps to directly, by mangled name
// ("fminf@plt" for an imported one).
CallGraph readCallGraph(const std::string& library)
{
    CallGraph graph;
    const std::string command = std::string(OBJDUMP_PROGRAM) + " -d --no-show-raw-insn " + library;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return graph;
    std::string current;
    char buffer[8192];
    while (std::fgets(buffer, sizeof buffer, pipe))
    {
        const std::string line(buffer);
        // "0000000000123450 <name>:" starts a function.
        if (!line.empty() && line[0] != ' ' && line.find(">:") != std::string::npos)
        {
            const size_t open = line.find('<');
            current = open == std::string::npos ? std::string() : line.substr(open + 1, line.find(">:") - open - 1);
            graph[current];
            continue;
        }
        if (current.empty()) continue;
        if (line.find("\tcall") == std::string::npos && line.find("\tjmp") == std::string::npos) continue;
        const size_t open = line.rfind('<');
        const size_t close = line.rfind('>');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::string target = line.substr(open + 1, close - open - 1);
        // "<name+0x1c>" is a jump inside a function.
        if (target.find('+') != std::string::npos || target == current) continue;
        graph[current].insert(target);
    }
    EXPECT_EQ(0, pclose(pipe)) << command;
    return graph;
}

bool isLibmMinMax(const std::string& name)
{
    for (const char* f : {"fminf", "fmaxf", "fmin", "fmax", "fminl", "fmaxl"})
    {
        const std::string n(f);
        if (name == n || name.rfind(n + "@", 0) == 0) return true;
    }
    return false;
}
} // namespace

TEST(HostKernelMath, HotFunctionsCallNoLibraryMinOrMax)
{
    const CallGraph graph = readCallGraph(ZEPHANE64_PATH);
    ASSERT_GT(graph.size(), 1000u) << "the library disassembles";

    // Mangled-name parts of the hot loop's entry points; the first two are
    // members and always present, the kernel functions where the compiler
    // kept them out of line.
    const std::vector<std::string> roots = {"RayCastSimple7castRay", "IntegratorCpuShared11traceSample",
                                            "IntegratorCpuShared13connectLights", "LightSampler_sample",
                                            "LightSampler_getPdf"};
    const size_t requiredRoots = 2;
    std::map<std::string, std::string> reachedFrom; // function -> its caller on the first path found
    std::vector<std::string> work;
    std::set<std::string> found;
    for (const auto& [name, calls] : graph)
        for (const std::string& r : roots)
            if (name.find(r) != std::string::npos)
            {
                found.insert(r);
                if (reachedFrom.emplace(name, std::string()).second) work.push_back(name);
            }
    for (size_t k = 0; k < requiredRoots; ++k) EXPECT_TRUE(found.count(roots[k])) << "no function named like " << roots[k];

    std::vector<std::string> offenders;
    while (!work.empty())
    {
        const std::string f = work.back();
        work.pop_back();
        const auto it = graph.find(f);
        if (it == graph.end()) continue;
        for (const std::string& callee : it->second)
        {
            if (isLibmMinMax(callee))
            {
                offenders.push_back(f + " calls " + callee);
                continue;
            }
            if (reachedFrom.emplace(callee, f).second) work.push_back(callee);
        }
    }
    for (const std::string& o : offenders)
    {
        // The path from a root, for the failure message.
        std::string path;
        for (std::string f = o.substr(0, o.find(' ')); !f.empty(); f = reachedFrom[f]) path = f + (path.empty() ? "" : " -> ") + path;
        ADD_FAILURE() << o << "\n  reached through " << path;
    }
    EXPECT_GT(reachedFrom.size(), 10u) << "the roots call into the kernel library";
}
