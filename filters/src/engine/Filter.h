#pragma once

// One image filter of one filter type: its input and output images, its
// precision, the named user parameters of its type, its ordered kernel
// passes, its scratch buffers and the callbacks that adapt the passes to
// the current inputs before each run. A filter set as an input of another
// (directly, or as an element of an image list) is joined with it and runs
// inside the other's combined kernel.
#include "engine/FilterParameter.h"
#include "engine/FilterPass.h"
#include "engine/Math.h"
#include "engine/Object.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvn
{
template <typename T>
class Buffer;
}

namespace fwx
{
class Context;
class Image;

class ICallback
{
public:
    virtual void call() = 0;
    virtual ~ICallback() = default;
};

class CustomCallback : public ICallback
{
public:
    explicit CustomCallback(std::function<void()> function) : m_function(std::move(function)) {}
    void call() override { m_function(); }

private:
    std::function<void()> m_function;
};

class Filter : public Object
{
public:
    struct ResizableBuffer
    {
        float scale = 1.0f;
        std::shared_ptr<FilterParameter> sizeParameter;
        std::shared_ptr<kvn::Buffer<char>> buffer;
    };
    static constexpr size_t kPrivateBufferCount = 3;

    // Makes the standard parameters, then equips the filter by
    // BuildFilter(type); its error ends the construction.
    Filter(Context* context, unsigned type);
    ~Filter() override;

    // The catalogue's dispatch: runs the builder of type. A number that is
    // not one of the built types (above 85, or 25, 42-47, 55-61, 64, 66-77),
    // or whose family is not in the library, raises FWX_ERROR_UNSUPPORTED
    // "Filter type %u is either invalid or not implemented".
    void BuildFilter(unsigned type);
    // The shared builder of the binary operations (types 80 to 85): the
    // operation name ("add", "mul", "sub", "div", "max", "min") and the
    // description text.
    void InitializeBinaryOperationFilter(const char* operation, const char* description);

    unsigned GetType() const { return m_type; }
    const char* GetDescription() const { return description; }
    size_t GetParametersCount() const { return m_userParameters.size(); }
    const char* GetParameterName(size_t i) const { return m_userParameters[i]->name.c_str(); }
    const char* GetParameterDescription(size_t i) const { return m_userParameters[i]->description; }
    uint32_t GetParameterType(size_t i) const { return m_userParameters[i]->type; }
    const void* GetParameterValue(size_t i) const { return m_userParameters[i]->GetDataPtr(); }
    int GetArgIndex(const char* name) const;
    std::shared_ptr<FilterParameter> FindUserParameter(const char* name) const;

    void SetParameter(const char* name, const ParameterValue& value);
    void SetParameterImage(const char* name, Image* image);
    void SetParameterImageArray(const char* name, Object** objects, unsigned count);
    void SetParameterJoinedFilter(const char* name, Filter* filter);
    void SetComputeType(unsigned computeType);
    void CombineWith(Filter*) { m_joined = true; }

    // Clears every parameter that holds `gone` (an image or filter about to
    // be destroyed): input, output and object parameters hold no object
    // afterwards, list elements become null in their places. The filter
    // stays joined only while some input is still a filter.
    void ForgetObject(const Object* gone);

    bool CheckInOutImages(Image* input, Image* output) const;
    // True when other feeds this filter through "srcBuffer", an object
    // parameter or an object list, directly or through joined filters.
    bool FindFilterAsInput(const Filter* other) const;

    std::shared_ptr<FilterParameter> AddUserParameter(std::shared_ptr<FilterParameter> p);
    // A user parameter of value type T (float, unsigned, uint2, uint4,
    // float4, float16, const char* (copied), Image*, ObjectList, FloatList),
    // appended to the list; the description is not copied.
    template <class T>
    std::shared_ptr<FilterParameter> AddUserParameter(const char* name, T value, const char* description);
    // A ranged float or unsigned parameter: every later value is clamped.
    template <class T>
    std::shared_ptr<FilterParameter> AddUserParameter(const char* name, T value, T min, T max,
                                                      const char* description);
    // An unnamed pair of unsigned that a pass builder appends for a size its
    // passes need; removed again by the next rebuild.
    std::shared_ptr<FilterParameter> AddHiddenParameter(uint2 value);

    // Pass rebuild. A change of parameter sets passRebuild. The pass builder
    // is a pre-execution callback that, while the flag is set, drops every
    // pass, shortens the user parameters to the count they had when it was
    // added (so hidden ones go), runs build and clears the flag; an error
    // leaves the flag set, so the next run tries again. With runNow it
    // builds once at once.
    void RebuildPassesOnChange(const std::shared_ptr<FilterParameter>& parameter);
    void AddPassBuilder(std::function<void()> build, bool runNow);
    std::vector<std::shared_ptr<FilterPass>>& Passes() { return m_passes; }
    std::shared_ptr<FilterPass> AddPass(std::shared_ptr<FilterPass> pass);
    std::shared_ptr<FilterPass> AddPass(const std::string& program, const char* kernel,
                                        std::shared_ptr<FilterParameter> sizeParameter, FilterPass::GroupDim dim);
    std::shared_ptr<FilterPass> AddPass(const std::string& program, const char* kernel,
                                        const FilterPass::Sources& sources,
                                        std::shared_ptr<FilterParameter> sizeParameter, FilterPass::GroupDim dim);
    void AddPreExecCallback(ICallback* callback);

    // Scratch buffers.
    void ResizeSharedBuffer(size_t bytes);
    void ResizeSharedBuffer(std::shared_ptr<FilterParameter> sizeParameter, float scale);
    void ResizePrivateBuffer(std::shared_ptr<FilterParameter> sizeParameter, float scale, size_t index);
    void SetPrivateBufferData(const void* data, unsigned bytes, size_t index);
    void UpdateSharedBufferSize();
    void UpdatePrivateBufferSize();
    // The bytes a binding asks for: the parameter's value times scale,
    // computed in 64 bits and rounded up. private selects the pixel count
    // (not the byte size) of an image parameter.
    static uint64_t BindingBytes(const FilterParameter* parameter, float scale, bool privateBinding);
    kvn::Buffer<char>* GetPrivateBuffer(size_t index) const { return m_privateBuffers[index].buffer.get(); }
    // Makes private buffer index a new, empty buffer on the context's device
    // (the old one goes once nothing holds it; the size rule stays); the new
    // buffer.
    kvn::Buffer<char>* RenewPrivateBuffer(size_t index);

    // Image dumps.
    void DumpImageArguments();
    void SaveImage(Image* image, const std::string& path);
    // The file name stem of a dump: the characters of name that are
    // letters, digits, '_' or '-'.
    static std::string DumpNamePart(const std::string& name);

    // Runs the filter: its callbacks, then the checks below, then its passes.
    void Enqueue(Math::Rect& rect, float* timing);
    // An image parameter without which the filter cannot run (srcBuffer and
    // dstBuffer always are, where a pass binds them).
    void RequireImage(std::shared_ptr<FilterParameter> parameter);
    // Before anything is launched: every image the passes to run bind, and
    // those of joined filters, is present, FWX_ERROR_INVALID_IMAGE naming
    // the filter and the parameter when a required one is not set, an
    // element of an image list is null, or the image was deleted; and a
    // rectangle lies inside the output, FWX_ERROR_INVALID_PARAMETER.
    void CheckImagesPresent(const Math::Rect& rect) const;

    Context* GetContext() const { return m_context; }
    const std::vector<std::shared_ptr<FilterPass>>& GetPasses() const { return m_passes; }
    const std::vector<std::shared_ptr<FilterParameter>>& GetUserParameters() const { return m_userParameters; }
    const std::shared_ptr<FilterParameter>& SrcBuffer() const { return m_srcBuffer; }
    const std::shared_ptr<FilterParameter>& DstBuffer() const { return m_dstBuffer; }
    const std::shared_ptr<FilterParameter>& SrcBufferSize() const { return m_srcBufferSize; }
    const std::shared_ptr<FilterParameter>& DstBufferSize() const { return m_dstBufferSize; }
    const std::shared_ptr<FilterParameter>& ComputeType() const { return m_computeTypeParameter; }
    bool IsJoined() const { return m_joined; }

    // The roles a filter of this type can take in a join: its kernel can
    // run inside another filter's kernel (as the function that computes one
    // pixel of its output), and it can take a joined filter as an input.
    enum JoinRole : uint32_t
    {
        kJoinsNever = 0,
        kJoinsAsInput = 1,
        kJoinsAsReceiver = 2,
        kJoinsEither = kJoinsAsInput | kJoinsAsReceiver,
    };
    // The code of this filter joined into another at depth (its first
    // pass's). Raises FWX_ERROR_INVALID_FILTER when the combined kernel
    // would not give the image the filter gives on its own.
    KernelCode JoinedCode(int depth) const;

    // Written by the catalogue.
    uint32_t joinRoles = kJoinsEither;
    const char* description = "";
    int32_t inPlaceAllowed = 1;
    int32_t descriptorCheckSkipped = 0;
    int32_t rectangleSupport = 0;
    Math::Rect processingRect = Math::Rect::Empty;
    Math::Rect targetRect = Math::Rect::Empty;
    std::vector<Subscription> subscriptions;
    int32_t passRebuild = 0;

private:
    // Refuses other as an input of this filter, FWX_ERROR_INVALID_FILTER,
    // when that would close a loop, or when either filter cannot take its
    // part in a join at all (CheckCanJoinAsInput, CheckCanReceiveJoin): such
    // joins are refused where they are made, not when the queue runs.
    void CheckJoin(const Filter* other) const;
    // A type that cannot run inside another filter's kernel (its kernel
    // writes elsewhere, or needs local memory of its own), or a filter of
    // more than one pass.
    void CheckCanJoinAsInput() const;
    // A type that cannot take a joined filter as input.
    void CheckCanReceiveJoin() const;
    // The refusals of JoinedCode before the code is made: no pass or more
    // than one, a type that cannot run inside another kernel, or a kernel
    // argument that a combined program cannot declare.
    void CheckJoinedInput() const;
    // The same for this filter running with a joined input, after its
    // callbacks have chosen its passes: a join feeds only its first pass.
    void CheckJoinedReceiver() const;
    bool FeedsFrom(const Filter* other, std::vector<const Filter*>& seen) const;
    // The image checks of one pass; skipOutputs for a joined filter, whose
    // outputs are not bound.
    void CheckPassImages(const FilterPass& pass, bool skipOutputs, int depth) const;
    static constexpr int kMaxCheckedJoinDepth = 64;

    float m_sharedScale = 1.0f;
    std::shared_ptr<FilterParameter> m_sharedSize;
    unsigned m_type;
    Context* m_context;
    std::shared_ptr<FilterParameter> m_srcBuffer;
    std::shared_ptr<FilterParameter> m_srcBufferSize;
    std::shared_ptr<FilterParameter> m_dstBuffer;
    std::shared_ptr<FilterParameter> m_dstBufferSize;
    std::shared_ptr<FilterParameter> m_computeTypeParameter;
    bool m_joined = false;
    std::array<ResizableBuffer, kPrivateBufferCount> m_privateBuffers;
    std::vector<std::unique_ptr<ICallback>> m_callbacks;
    std::vector<std::shared_ptr<FilterParameter>> m_userParameters;
    std::vector<std::shared_ptr<FilterPass>> m_passes;
    std::vector<std::shared_ptr<FilterParameter>> m_requiredImages;
    // The images the passes of a run bind, kept so that a run allocates
    // nothing for them once the list has grown.
    std::vector<Image*> m_boundImages;
    std::optional<std::string> m_dumpEnabled;
    std::optional<std::string> m_dumpPath;
};

// The equipment of one filter type. The catalogue's rows give the builders
// of the families in the library; a builder registered here takes the
// place of a type's row (test and host-side types).
using FilterBuilder = void (*)(Filter& filter);
inline constexpr unsigned kFilterTypeLimit = 128;
// Registers (or with null removes) the builder of type; types at or above
// the limit are ignored.
void SetFilterBuilder(unsigned type, FilterBuilder builder);
// The registered builder of type, else the catalogue's row, else null.
FilterBuilder GetFilterBuilder(unsigned type);
} // namespace fwx
