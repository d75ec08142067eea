// libFuzzer target: the image-filter library's kernel code parser and the
// fusion texts built from what it parsed. The first byte picks the dialect
// (OpenCL C, Metal, HLSL) and the kernel name's length; the rest is the
// kernel source, as a user-defined filter hands it in. The parsed kernel is
// then joined into a small receiving kernel and printed as a program.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <engine/KernelCode.h>
#include <interface/Exception.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const int32_t kDialects[] = {0, 2, 4};
    const int32_t dialect = kDialects[data[0] % 3];
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    // A name taken from the source's start, so headers can match it.
    const size_t nameLength = std::min<size_t>(data[0] / 3 % 16, source.size());
    const std::string name = nameLength ? source.substr(0, nameLength) : std::string("K");
    try {
        fwx::KernelCode code;
        code.Parse(name, source, dialect);
        (void)code.Print();
        (void)code.GetArgNames();
        fwx::KernelCode child = code;
        child.AddDefinesAsOpt(source);
        child.MakeUniq("1");
        fwx::KernelCode parent;
        parent.name = "P";
        parent.ParseArgs("srcBufferType(srcBuffer), dstBufferType(dstBuffer), IMAGE_ARRAY(input, N)", 0);
        parent.Join(0, child);
        const fwx::KernelCode list[] = {child, fwx::KernelCode()};
        parent.Join(2, list, 2);
        (void)parent.GetAsKernel(dialect, "header");
    } catch (const std::range_error&) {
        // Not UTF-8: the documented conversion error.
    } catch (const std::out_of_range&) {
        // A write or coordinate call without its value: documented.
    } catch (const fwx::Exception&) {
    }
    return 0;
}
