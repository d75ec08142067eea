#pragma once

// One OpenCL program built for every device of a context, from the binary
// cache when it holds a valid file for this program and from source
// otherwise (the new binaries are then cached). The cache key hashes the
// source, the build options and the names of the context's devices, so a
// changed kernel, other options or another device never reuse a binary;
// the kernel name is part of the file name instead.

#include <cstdint>
#include <string>

#include "brannox/cl/Context.h"

namespace QND::Brannox::CL {

class Program
{
public:
    Program() = default;
    // Builds `source` with `options` for every device of `context`.
    Program(const Context& context, const std::string& name, const char* source, const std::string& options);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;
    ~Program();

    operator cl_program() const { return m_program; }
    uint64_t Key() const { return m_key; }

    // MurmurHash64A (seed 0xc70f6907) of the source, the options and each
    // device's name with its terminating zero.
    static uint64_t ComputeKey(const Context& context, const char* source, const std::string& options);

    // From the cached binaries of (name, key); false, with nothing built,
    // when there are none or they are damaged (a warning names the file).
    bool CreateFromBinaries(const Context& context, const std::string& name, const std::string& options);
    // From source; the binaries are cached for (name, key).
    void CreateFromSource(const Context& context, const std::string& name, const char* source,
                          const std::string& options);
    // Builds the program for every device of the context. A compile error:
    // QND::Exception -170 "CL program build failed:\n" and the build log of
    // the first device.
    void Build(const Context& context, const std::string& options);

private:
    void Release() noexcept;

    cl_program m_program = nullptr;
    uint64_t m_key = 0;
};

} // namespace QND::Brannox::CL
