#pragma once

// A disk-backed texel line cache as the texture system configures it
// (128 MiB of 512-byte lines), with its store in a temporary folder that
// lives as long as the object.
#include "Cache/FileCacheDisk.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnelbench
{
struct BenchTexelCache
{
    BenchTexelCache()
    {
        char pattern[] = "/tmp/tarnel-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("no temporary folder for the texel cache");
        dir = pattern;
        cache.configure(134217728, (dir + "/store").c_str(), 512);
        storage.resize(cache.getCacheSize());
        cache.setCacheStorage(storage.data());
    }
    ~BenchTexelCache() { std::filesystem::remove_all(dir); }
    BenchTexelCache(const BenchTexelCache&) = delete;
    BenchTexelCache& operator=(const BenchTexelCache&) = delete;

    std::string dir;
    Tarnel::FileCacheDisk cache;
    std::vector<uint8_t> storage;
};
} // namespace tarnelbench
