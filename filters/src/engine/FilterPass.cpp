/*
 * Compiles one compute kernel, binds its arguments and launches it, either alone or combined with
 * the kernels of filters used as its inputs. Attached parameters, buffers and constants form an
 * ordered list that must line up with the arguments parsed from the kernel source. Defines and the
 * compute type feed the build options, and a change to them sets a rebuild flag. Enqueue compiles
 * when there is no kernel or the flag is set, then binds, works out the launch size, launches and
 * adds up the time. For a combined run GetKernelCode goes through the handle arguments and joins
 * the code of each filter found.
 */
#include "engine/FilterPass.h"

#include "Logging.h"
#include "engine/Context.h"
#include "engine/Define.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "engine/ImageFormat.h"
#include "engine/InternalParameter.h"
#include "interface/Exception.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>
#include <kvn/Kernel.h>
#include <kvn/KernelCache.h>
#include <kvn/Launcher.h>

#include <Ferrow.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fwx
{
namespace
{
// Names the combined kernels of one run: restarted at 1 by every run's
// outermost pass, advanced once per joined filter.
uint32_t s_nestedKernelId = 1;

// An unlisted device type gives an empty suffix, which ReadProgram turns into empty text without
// opening a file.
std::string SourceSuffix(int32_t deviceType)
{
    switch (deviceType) {
    case 0: return ".cl";
    case 2: return ".metal";
    case 4: return ".hlsl";
    default: return std::string();
    }
}

std::string ReadProgram(const std::string& programPath, int32_t deviceType)
{
    const std::string suffix = SourceSuffix(deviceType);
    return suffix.empty() ? std::string() : GetSource((programPath + suffix).c_str());
}

// Only the first text of the last source is parsed as the kernel; the earlier sources serve as
// shared header text, see CommonHeader. An empty list, a null array or a zero count gives empty
// text.
std::string LastSourceText(const FilterPass::Sources& sources)
{
    if (sources.empty() || !sources.back().first || sources.back().second == 0 || !sources.back().first[0])
        return std::string();
    return sources.back().first[0];
}

// A side scaled in float and rounded up; sizes beyond the launcher's signed
// range are held at its largest value instead of overflowing.
int32_t ScaledSide(uint32_t side, float factor)
{
    // Example: side 5 with factor 0.5 gives 2.5, rounded up to 3.
    const float scaled = std::ceil(float(side) * factor);
    // Written as a negated comparison so that NaN also ends up as 0 and never reaches the integer
    // cast.
    if (!(scaled > 0.0f))
        return 0;
    // Compared with 2 to the power 31 because a float cannot hold INT32_MAX exactly; converting
    // anything from there upward would be undefined.
    return scaled >= 2147483648.0f ? INT32_MAX : int32_t(scaled);
}

int32_t DeviceType(Context* context) { return int32_t(context->GetDevice()->m_type); }
} // namespace

std::string GetSource(const char* path)
{
    // Opened without blocking and read only when it is a regular file, so
    // that a FIFO or device named as a source cannot hang the caller.
    const int fd = path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0)
        FWX_RAISE(FWX_ERROR_IO_ERROR, "File not found: %s", path ? path : "");
    struct stat info;
    // The check is made on the open descriptor, so it concerns the very file that is read below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        FWX_RAISE(FWX_ERROR_IO_ERROR, "File not found: %s", path);
    }
    std::string text;
    char chunk[65536];
    ssize_t got;
    // The loop ends with 0 at the end of the file or a negative value on error; got is kept so
    // that the two can be told apart below.
    while ((got = ::read(fd, chunk, sizeof(chunk))) > 0)
        text.append(chunk, size_t(got));
    // close comes first in the condition so that the descriptor is released even when the read
    // failed.
    if (::close(fd) != 0 || got < 0)
        FWX_RAISE(FWX_ERROR_IO_ERROR, "File not found: %s", path);
    return text;
}

// The kernel is parsed from the given sources at once, because argument names and output flags are
// needed when parameters are attached; the sources are kept for the compile in Enqueue.
FilterPass::FilterPass(const std::string& programPath, const char* kernelName, const Sources& sources,
                       Context* context, std::shared_ptr<FilterParameter> sizeParameter, GroupDim dim)
    : m_kernelName(kernelName), m_programPath(programPath), m_context(context),
      m_sizeParameter(std::move(sizeParameter)), m_dim(dim)
{
    m_code.Parse(kernelName, LastSourceText(sources), DeviceType(context));
    m_sources = sources;
}

// Without sources the program file is read here for parsing only, and a missing file raises from
// the constructor. Enqueue later compiles from the program path.
FilterPass::FilterPass(const std::string& programPath, const char* kernelName, Context* context,
                       std::shared_ptr<FilterParameter> sizeParameter, GroupDim dim)
    : m_kernelName(kernelName), m_programPath(programPath), m_context(context),
      m_sizeParameter(std::move(sizeParameter)), m_dim(dim)
{
    m_code.Parse(kernelName, ReadProgram(programPath, DeviceType(context)), DeviceType(context));
}

FilterPass::~FilterPass()
{
    // Goes first because the callbacks capture this pass: once their slots are empty, no parameter
    // change can reach an object that is being taken apart.
    m_subscriptions.clear();
    for (InternalParameter* argument : m_arguments)
        delete argument;
    for (Define* define : m_defines)
        delete define;
    // The sync object hands its event slot back to the device itself.
    m_sync.reset();
}

void FilterPass::AddDefine(const std::string& text)
{
    // The leading space lets fragments be joined directly: "A=1" becomes " -D A=1".
    m_fixedDefines += " -D " + text;
    m_rebuild = 1;
}

// Takes ownership of define, and the pointer returned is only borrowed. A define with a source
// parameter requests a rebuild each time that parameter notifies, which for a handle means every
// set; one without a source requests it now.
Define* FilterPass::AttachDefine(Define* define)
{
    std::unique_ptr<Define> owned(define);
    if (define->GetSource())
        m_subscriptions.push_back(Subscription::Subscribe(define->GetSource(), [this] { m_rebuild = 1; }));
    else
        m_rebuild = 1;
    // Owned until the list holds it: a list that cannot grow frees it.
    m_defines.push_back(define);
    owned.release();
    return define;
}

Define* FilterPass::AttachDefine(std::string name, std::shared_ptr<FilterParameter> source)
{
    return AttachDefine(new Define(std::move(name), std::move(source)));
}

// No rebuild is requested, because the size parameter and the factor are used in LaunchSize and
// not in the build options.
void FilterPass::SetGroupSize(std::shared_ptr<FilterParameter> sizeParameter, float factor)
{
    m_sizeParameter = std::move(sizeParameter);
    m_sizeFactor = factor;
}

// The type selects math flags and the COMPUTE_TYPE macro in BuildOpts, so the kernel must be
// compiled again.
void FilterPass::SetComputeType(unsigned computeType)
{
    m_computeType = computeType;
    m_rebuild = 1;
}

// Takes ownership even when the list cannot grow, and returns a borrowed pointer. The order of
// calls decides each argument's index, which must match the parsed kernel.
InternalParameter* FilterPass::Append(InternalParameter* argument)
{
    std::unique_ptr<InternalParameter> owned(argument);
    m_arguments.push_back(argument);
    return owned.release();
}

InternalParameter* FilterPass::AttachExternalParameter(std::shared_ptr<FilterParameter> parameter)
{
    const uint32_t type = parameter->type;
    InternalParameter* argument = Append(new InternalParameter(parameter));
    // A handle, single (18) or list (23), also gets a define named after the kernel argument at
    // the same position, so setting the handle leads to a rebuild. Append has already run, hence
    // the size minus one.
    if (type == 18 || type == 23) {
        // Past the parsed argument list there is no name to define.
        std::string name = m_code.GetArgName(m_arguments.size() - 1);
        if (!name.empty())
            AttachDefine(std::move(name), parameter);
    }
    return argument;
}

void FilterPass::AttachExternalParameters(const std::vector<std::shared_ptr<FilterParameter>>& parameters)
{
    // The order of the vector becomes the order of the kernel arguments.
    for (const auto& parameter : parameters)
        AttachExternalParameter(parameter);
}

InternalParameter* FilterPass::AttachExternalParameter(InternalParameter* argument) { return Append(argument); }

InternalParameter* FilterPass::AttachBuffer(kvn::Buffer<char>* buffer, unsigned componentType, unsigned channels)
{
    const uint32_t format = uint32_t(Convert(componentType, channels));
    return Append(new InternalParameter(buffer, format));
}

InternalParameter* FilterPass::AttachSharedBuffer(unsigned componentType, unsigned channels)
{
    return AttachBuffer(m_context->GetSharedBuffer().GetBuffer(), componentType, channels);
}

template <class T>
InternalParameter* FilterPass::AttachConst(T value)
{
    return Append(new InternalParameter(value));
}
// The template body is visible in this source alone, so another constant type needs its own
// instance here.
template InternalParameter* FilterPass::AttachConst<unsigned>(unsigned value);

// A joined kernel's outputs are the arguments that fusion drops from the
// combined kernel: those declared with dstBufferType, whatever their name
// (an output named depthBuffer or outputImage is dropped there too), so the
// bound values and the combined parameter list stay in step.
bool FilterPass::IsOutputArgument(size_t i) const
{
    // An argument past the parsed list counts as an input and is therefore bound.
    return i < m_code.arguments.size() && m_code.arguments[i].IsOutput();
}

void FilterPass::AttachArgs(kvn::Launcher& launcher, bool skipOutputs)
{
    for (size_t i = 0; i < m_arguments.size(); ++i) {
        if (skipOutputs && IsOutputArgument(i))
            continue;
        m_arguments[i]->AttachToExecutable(launcher);
    }
}

// Must skip the same arguments as AttachArgs, or the images collected would differ from those
// bound.
void FilterPass::CollectImages(std::vector<Image*>& images, bool skipOutputs, int depth) const
{
    for (size_t i = 0; i < m_arguments.size(); ++i) {
        if (skipOutputs && IsOutputArgument(i))
            continue;
        m_arguments[i]->CollectImages(images, depth);
    }
}

// Fixed defines come first, then the attached ones in the order of attachment.
std::string FilterPass::GetDefines() const
{
    std::string text = m_fixedDefines;
    for (Define* define : m_defines)
        text += define->GetDefine();
    return text;
}

// Joins option fragments that carry their own spaces, so each new fragment must start or end with
// one. Compute type 1 asks for half and 0 for float, but only a device with FP16 gets
// COMPUTE_TYPE; the others get FP16_DISABLED whatever the type.
std::string FilterPass::BuildOpts() const
{
    const kvn::Device* device = m_context->GetDevice();
    std::string options;
    if (device->m_type == kvn::DEVICE_TYPE_CL) {
        options += "-D OPEN_CL ";
        // The relaxed math flags are left out for compute type 1.
        if (m_computeType != 1)
            options += "-cl-fast-relaxed-math -cl-mad-enable ";
        options += "-cl-std=CL1.2 -I .";
    }
    char vendor[128] = {};
    device->getDeviceVendor(vendor);
    // Ends the text even if the call filled the whole array, so that strstr stops inside it.
    vendor[sizeof(vendor) - 1] = '\0';
    if (std::strstr(vendor, "Orvand"))
        options += " -D Orvand";
    options += m_dim == GROUP_DIM_2D ? " -D GROUP_DIM_2D" : " -D GROUP_DIM_1D";
    options += GetDefines();
    if (device->checkFeatureAvailability(kvn::Device::FEATURE_FP16)) {
        if (m_computeType == 1)
            options += " -D COMPUTE_TYPE=half ";
        else if (m_computeType == 0)
            options += " -D COMPUTE_TYPE=float ";
    } else {
        options += " -D FP16_DISABLED=1 ";
    }
    return options;
}

// Joins the texts of every source but the last, whose kernel is already held in m_code: of three
// sources, 0 and 1 are used. Writing source + 1 on the left avoids the unsigned wrap of size() - 1
// for an empty list.
std::string FilterPass::CommonHeader() const
{
    std::string header;
    for (size_t source = 0; source + 1 < m_sources.size(); ++source)
        for (size_t i = 0; i < m_sources[source].second; ++i)
            if (m_sources[source].first[i])
                header += m_sources[source].first[i];
    return header;
}

// Works on a copy of m_code, so the pass's own code stays as parsed. Filters held as arguments add
// their code through JoinedCode at depth + 1. Only depth 0 carries the full build options; deeper
// levels add just their own defines.
KernelCode FilterPass::GetKernelCode(int depth) const
{
    KernelCode code = m_code;
    if (depth == 0) {
        // Restarting the count gives an unchanged graph the same names on every run, and so the
        // same text and hash in Enqueue.
        s_nestedKernelId = 1;
        code.AddDefinesAsOpt(BuildOpts());
    } else {
        code.AddDefinesAsOpt(GetDefines());
        // The suffix keeps names apart when the same kernel is joined more than once: the first
        // nested call gets 1, the next 2.
        code.MakeUniq(std::to_string(s_nestedKernelId++));
    }
    // A joined filter whose first pass alone would not compute its image
    // is refused here rather than run into a wrong image or left to the
    // compiler.
    auto firstPassCode = [depth](Object* object) { return static_cast<Filter*>(object)->JoinedCode(depth + 1); };
    for (size_t i = 0; i < m_arguments.size(); ++i) {
        const InternalParameter* argument = m_arguments[i];
        if (argument->GetKind() != InternalParameter::KindParameter)
            continue;
        const FilterParameter& p = *argument->GetParameter();
        // An image held here needs no joining; only a filter has code to add.
        if (p.type == 18) {
            Object* object = p.GetObj();
            if (object && object->kind == Object::Kind::Filter)
                code.Join(i, firstPassCode(object));
        } else if (p.type == 23) {
            const ObjectList* list = p.Value().Get<ObjectList>();
            if (!list)
                continue;
            std::vector<KernelCode> codes;
            codes.reserve(list->size());
            // An element that is not a filter gets an empty KernelCode, which keeps list positions
            // intact: {image, filter} becomes {empty, code}.
            for (Object* object : *list)
                codes.push_back(object && object->kind == Object::Kind::Filter ? firstPassCode(object)
                                                                               : KernelCode());
            code.Join(i, codes.data(), codes.size());
        }
    }
    return code;
}

// Fills sizes with the global width and height followed by the group width and height. False means
// that a 2D pass has no usable size, and Enqueue then launches nothing.
bool FilterPass::LaunchSize(const Math::Rect& rect, int32_t (&sizes)[4]) const
{
    const FilterParameter* p = m_sizeParameter.get();
    if (m_dim == GROUP_DIM_2D) {
        uint32_t a = 0, b = 0;
        if (p && p->type == 7) {
            const uint2 value = p->GetValue<uint2>();
            a = value[0];
            b = value[1];
        } else if (p && p->type == 18 && p->GetImage()) {
            a = p->GetImage()->GetDesc().width;
            b = p->GetImage()->GetDesc().height;
        } else {
            return false;
        }
        sizes[0] = ScaledSide(a, m_sizeFactor);
        sizes[1] = ScaledSide(b, m_sizeFactor);
        // The rectangle includes its right and bottom edges: left 0 and right 99 give 100. The
        // sums are done unsigned because signed overflow would be undefined.
        const int32_t width = int32_t(uint32_t(rect.right) - uint32_t(rect.left) + 1u);
        const int32_t height = int32_t(uint32_t(rect.bottom) - uint32_t(rect.top) + 1u);
        // An empty rectangle, such as left 0 and right -1, keeps the scaled sizes; otherwise the
        // rectangle replaces them and the factor has no effect.
        if (int32_t(uint32_t(width) * uint32_t(height)) != 0) {
            sizes[0] = width;
            sizes[1] = height;
        }
        sizes[2] = int32_t(groupSize[0]);
        sizes[3] = int32_t(groupSize[1]);
        return true;
    }
    // A 1D pass runs over the total number of elements and ignores the rectangle: a 1920 x 1080
    // image with factor 0.5 gives 1036800.
    uint32_t v = 0;
    if (p && p->type == 7) {
        const uint2 value = p->GetValue<uint2>();
        v = value[0] * value[1];
    } else if (p && p->type == 18 && p->GetImage()) {
        v = p->GetImage()->GetDesc().width * p->GetImage()->GetDesc().height;
    } else if (p && p->type == 6) {
        v = p->GetValue<uint32_t>();
    }
    // Unlike ScaledSide, the conversion below drops the fraction: 5 elements with factor 0.5 give
    // 2.
    const float scaled = float(v) * m_sizeFactor;
    // Out-of-range products saturate rather than wrap into a negative size.
    const uint32_t global = scaled >= 4294967296.0f ? UINT32_MAX : scaled > 0 ? uint32_t(scaled) : 0u;
    sizes[0] = int32_t(global);
    sizes[1] = 1;
    // The whole group is laid out along one dimension, so its length is the product of both group
    // sides.
    sizes[2] = int32_t(groupSize[0] * groupSize[1]);
    sizes[3] = 1;
    return true;
}

void FilterPass::Enqueue(Math::Rect& rect, bool joined, float* timing)
{
    if (!enabled)
        return;
    kvn::Device* device = m_context->GetDevice();
    // Created on the first timed run and kept for later ones.
    if (timing && !m_sync) {
        m_sync = std::make_unique<kvn::SyncObject>(device);
    }
    const int32_t deviceType = int32_t(device->m_type);
    if (!m_kernel || m_rebuild) {
        kvn::setCacheDirectory(m_context->GetCachePath());
        const std::string& sourceDir = m_context->GetKernelsPath();
        // The file name is appended without a separator, so the kernels path must end with one.
        std::string dependency = sourceDir;
        if (deviceType == 0)
            dependency += "common.cl";
        else if (deviceType == 2)
            dependency += "common.metal";
        if (timing)
            device->m_profileFlags |= 4u;
        const std::string include = " -I\"" + sourceDir + "\"";
        if (joined) {
            const KernelCode code = GetKernelCode(0);
            // The build options are already part of the combined code through AddDefinesAsOpt, so
            // only the hash and the include path are passed as options.
            const std::string text = code.GetAsKernel(deviceType, CommonHeader());
            // The hash covers the generated text, so a change in any joined filter normally
            // changes the options too, although the kernel name stays the same.
            const uint32_t hash = Math::JenkisOneAtTimeHash(text.data(), text.size());
            const std::string options = "-D HASH=" + std::to_string(hash) + include;
            if (GetLogger().GetLoggingLevel() >= Logger::Info)
                GetLogger().Log(Logger::Info, "Compiling combined kernel", m_kernelName, "with options=", options);
            const char* sources[] = {text.c_str()};
            const char* dependencies[] = {dependency.c_str()};
            m_kernel = device->getKernel(nullptr, m_kernelName, options.c_str(), sources, 1, dependencies, 1, true);
        } else {
            const std::string options = BuildOpts() + include;
            if (GetLogger().GetLoggingLevel() >= Logger::Info)
                GetLogger().Log(Logger::Info, "Compiling kernel", m_kernelName, "from", m_programPath,
                                "with options=", options);
            // Flattened in order, so header texts come before the kernel that uses them.
            std::vector<const char*> sources;
            for (const auto& [texts, count] : m_sources)
                for (size_t i = 0; i < count; ++i)
                    sources.push_back(texts[i]);
            m_kernel = device->getKernel(m_programPath.c_str(), m_kernelName, options.c_str(),
                                         sources.empty() ? nullptr : sources.data(), int32_t(sources.size()),
                                         nullptr, 0, true);
        }
        // Raising here leaves m_rebuild as it was and m_kernel null, so the next call compiles
        // again.
        if (!m_kernel)
            FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Kernel compilation failed");
    }
    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        GetLogger().Log(Logger::Debug, "Setting arguments for kernel", m_kernelName);
    kvn::Launcher launcher(device, m_kernel);
    // Outputs are bound here because this pass is the outermost one and writes its own result.
    AttachArgs(launcher, false);
    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        GetLogger().Log(Logger::Debug, "Launching kernel", m_kernelName);
    int32_t sizes[4];
    if (LaunchSize(rect, sizes)) {
        kvn::SyncObject* sync = timing ? m_sync.get() : nullptr;
        const int32_t status = launcher.launch2D(sizes[0], sizes[1], sizes[2], sizes[3], sync, m_hostTime);
        if (status != 0)
            FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Kernel launch failed: %d", int(status));
        // Nanoseconds become milliseconds and are added rather than assigned, so several passes
        // can share one total: 2500000 ns adds 2.5.
        if (timing)
            *timing += float(device->getExecutionTimeNanoseconds(m_sync.get())) * 0.000001f;
    }
    // A joined run leaves the flag as it found it, so if it was set the next run compiles again.
    if (!joined)
        m_rebuild = 0;
}
} // namespace fwx
