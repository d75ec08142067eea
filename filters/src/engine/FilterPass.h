#pragma once

// One kernel launch of a filter: a program and kernel name, compile-time
// defines, kernel arguments in kernel parameter order, and a launch size
// taken from a size parameter (scaled) or from the target rectangle. The
// program is built through the device layer's kernel cache on the first run
// and again whenever something the compile options depend on changed. A
// pass whose image argument holds another filter builds one combined kernel
// of itself and the filters joined into it.
#include "engine/FilterParameter.h"
#include "engine/KernelCode.h"
#include "engine/Math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvn
{
template <typename T>
class Buffer;
class Kernel;
class Launcher;
class SyncObject;
} // namespace kvn

namespace fwx
{
class Context;
class Define;
class Image;
class InternalParameter;

// The whole content of the file at path; FWX_ERROR_IO_ERROR "File not
// found: %s" when it cannot be opened or read.
std::string GetSource(const char* path);

class FilterPass
{
public:
    enum GroupDim : uint32_t
    {
        GROUP_DIM_1D = 0,
        GROUP_DIM_2D = 1,
    };
    using Sources = std::vector<std::pair<const char**, size_t>>;

    // Embedded sources: the last piece is the program's own source (parsed
    // for the kernel's argument list), earlier pieces (the common header)
    // are only compiled.
    FilterPass(const std::string& programPath, const char* kernelName, const Sources& sources, Context* context,
               std::shared_ptr<FilterParameter> sizeParameter, GroupDim dim);
    // The source is the file programPath + ".cl" (OpenCL devices).
    FilterPass(const std::string& programPath, const char* kernelName, Context* context,
               std::shared_ptr<FilterParameter> sizeParameter, GroupDim dim);
    FilterPass(const FilterPass&) = delete;
    FilterPass& operator=(const FilterPass&) = delete;
    virtual ~FilterPass();

    // Defines.
    void AddDefine(const std::string& text);
    Define* AttachDefine(Define* define);
    Define* AttachDefine(std::string name, std::shared_ptr<FilterParameter> source);
    void SetGroupSize(std::shared_ptr<FilterParameter> sizeParameter, float factor);
    virtual void SetComputeType(unsigned computeType);

    // Arguments, appended in kernel parameter order.
    InternalParameter* AttachExternalParameter(std::shared_ptr<FilterParameter> parameter);
    void AttachExternalParameters(const std::vector<std::shared_ptr<FilterParameter>>& parameters);
    InternalParameter* AttachExternalParameter(InternalParameter* argument);
    InternalParameter* AttachBuffer(kvn::Buffer<char>* buffer, unsigned componentType, unsigned channels);
    InternalParameter* AttachSharedBuffer(unsigned componentType, unsigned channels);
    template <class T>
    InternalParameter* AttachConst(T value);
    // Binds every argument in list order; with skipOutputs those whose
    // kernel argument is an output (declared dstBufferType) are left out.
    void AttachArgs(kvn::Launcher& launcher, bool skipOutputs);
    // Appends the images AttachArgs would bind, in binding order.
    void CollectImages(std::vector<Image*>& images, bool skipOutputs, int depth = 0) const;
    // Whether the kernel argument at position i is an output image.
    bool IsOutputArgument(size_t i) const;

    std::string GetDefines() const;
    std::string BuildOpts() const;
    // The pass's code with its defines folded in and every joined filter's
    // first pass joined into it; depth 0 for the pass being run.
    KernelCode GetKernelCode(int depth) const;
    // Builds when needed, binds, launches. timing (ms) accumulates.
    virtual void Enqueue(Math::Rect& rect, bool joined, float* timing);

    // The launch sizes (global x, y, local x, y) for rect; false when the
    // size parameter gives no size (the pass then launches nothing).
    bool LaunchSize(const Math::Rect& rect, int32_t (&sizes)[4]) const;

    const char* GetKernelName() const { return m_kernelName; }
    const std::string& GetProgramPath() const { return m_programPath; }
    const KernelCode& GetCode() const { return m_code; }
    const kvn::Kernel* GetKernel() const { return m_kernel; }
    const std::vector<InternalParameter*>& GetArguments() const { return m_arguments; }
    const std::vector<Define*>& GetDefineObjects() const { return m_defines; }
    const std::string& GetFixedDefines() const { return m_fixedDefines; }
    unsigned GetComputeType() const { return m_computeType; }
    bool NeedsRebuild() const { return m_rebuild != 0; }
    // The common header text the pieces before the program's own source
    // make up (used by combined kernels).
    std::string CommonHeader() const;

    // Written directly by the catalogue.
    uint32_t groupSize[2] = {8, 8};
    int32_t enabled = 1;

protected:
    InternalParameter* Append(InternalParameter* argument);

    const char* m_kernelName;
    std::string m_programPath;
    std::vector<InternalParameter*> m_arguments;
    std::vector<Define*> m_defines;
    Context* m_context;
    const kvn::Kernel* m_kernel = nullptr;
    std::unique_ptr<kvn::SyncObject> m_sync;
    KernelCode m_code;
    Sources m_sources;
    std::string m_fixedDefines;
    float m_sizeFactor = 1.0f;
    std::shared_ptr<FilterParameter> m_sizeParameter;
    GroupDim m_dim;
    uint32_t m_computeType = 0;
    int32_t m_rebuild = 1;
    std::vector<Subscription> m_subscriptions;
    float m_hostTime = 0;
};

extern template InternalParameter* FilterPass::AttachConst<unsigned>(unsigned value);
} // namespace fwx
