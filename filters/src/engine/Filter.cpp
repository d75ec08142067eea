/*
 * Builds filters, stores their arguments and runs them. The constructor picks a builder by type,
 * which adds parameters and passes; the setters then change parameter values, refusing joins that
 * would form a loop. Enqueue runs the callbacks first, since they may rebuild the passes, then
 * checks images, sizes buffers, stages padded images and launches. The m_joined flag decides there
 * whether the first pass runs alone, with the joined filters as its inputs, or the filter's own
 * passes run in turn.
 */
#include "engine/Filter.h"

#include "Environment.h"
#include "catalogue/Catalogue.h"
#include "Logging.h"
#include "engine/Context.h"
#include "engine/Define.h"
#include "engine/Image.h"
#include "engine/ImageFormat.h"
#include "engine/ImageStaging.h"
#include "engine/InternalParameter.h"
#include "interface/Exception.h"
#include "tools/StringUtils.h"

#include <kvn/Buffer.h>
#include <kvn/Clew.h>
#include <kvn/DeviceCL.h>

#include <Ferrow.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace fwx
{
namespace
{
// Builders registered at run time, indexed by filter type. A null entry means that nothing is
// registered and the catalogue's builder applies. The lock guards the entries, not the builders
// while they run.
struct BuilderTable
{
    std::mutex lock;
    std::array<FilterBuilder, kFilterTypeLimit> builders{};
};

BuilderTable& Builders()
{
    // Created at first use, so a registration made during static initialisation of another source
    // file finds a constructed table.
    static BuilderTable table;
    return table;
}

std::optional<std::string> ReadVariable(const char* name)
{
    const Environment::EnvironmentVariable variable = Environment::Fetch(name);
    // An unset variable gives no value, whereas one set to empty text gives an empty string. The
    // text is copied because the variable object ends with this function.
    if (!variable.Value())
        return std::nullopt;
    return std::string(variable.Value());
}

std::shared_ptr<FilterParameter> Make(const char* name, ParameterValue value)
{
    return std::make_shared<FilterParameter>(name, std::move(value), "");
}

Filter* AsFilter(Object* object)
{
    // The kind tag is checked before the static cast, so images and null both give null. Callers
    // use the result as the test for a joined input.
    return object && object->kind == Object::Kind::Filter ? static_cast<Filter*>(object) : nullptr;
}

// The OpenCL memory object behind an image shared with an OpenGL texture.
cl_mem InteropMemory(Image* image)
{
    if (kvn::Texture* texture = image->GetTexture())
        return static_cast<cl_mem>(texture->m_image);
    if (kvn::Buffer<char>* buffer = image->GetBuffer())
        return static_cast<cl_mem>(buffer->m_ptr);
    return nullptr;
}

// Releases the images acquired for OpenCL at the end of an enqueue, also
// when a step in between raises.
struct InteropScope
{
    cl_command_queue queue = nullptr;
    std::vector<cl_mem> acquired;

    void Acquire(Image* image)
    {
        cl_mem memory = image ? InteropMemory(image) : nullptr;
        // The queue stays null unless the device is an OpenCL one, which turns the acquire into a
        // no-op. The entry point is tested as well, because a driver library need not offer OpenGL
        // sharing.
        if (!memory || !queue || !__clewEnqueueAcquireGLObjects)
            return;
        __clewEnqueueAcquireGLObjects(queue, 1, &memory, 0, nullptr, nullptr);
        acquired.push_back(memory);
    }
    ~InteropScope()
    {
        for (cl_mem memory : acquired)
            if (__clewEnqueueReleaseGLObjects)
                __clewEnqueueReleaseGLObjects(queue, 1, &memory, 0, nullptr, nullptr);
    }
};
} // namespace

void SetFilterBuilder(unsigned type, FilterBuilder builder)
{
    // An out-of-range type is ignored without an error. Registering null clears the entry, after
    // which GetFilterBuilder answers with the catalogue's builder again.
    if (type >= kFilterTypeLimit)
        return;
    std::lock_guard<std::mutex> guard(Builders().lock);
    Builders().builders[type] = builder;
}

FilterBuilder GetFilterBuilder(unsigned type)
{
    if (type >= kFilterTypeLimit)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(Builders().lock);
        if (FilterBuilder registered = Builders().builders[type])
            return registered;
    }
    return catalogue::Builder(type);
}

void Filter::BuildFilter(unsigned type)
{
    // The catalogue has the first word: a type it does not list as built is refused even when a
    // builder was registered for it. Registration can therefore replace a builder but not
    // introduce a type.
    const FilterBuilder builder = catalogue::IsBuilt(type) ? GetFilterBuilder(type) : nullptr;
    if (!builder)
        FWX_RAISE(FWX_ERROR_UNSUPPORTED, "Filter type %u is either invalid or not implemented", type);
    builder(*this);
    // A builder registered in place of a type's row is not held to the
    // row's joins.
    if (builder == catalogue::Builder(type))
        joinRoles = catalogue::JoinRoles(type);
}

Filter::Filter(Context* context, unsigned type)
    : Object(Kind::Filter), m_type(type), m_context(context),
      m_srcBuffer(Make("srcBuffer", static_cast<Object*>(nullptr))),
      m_srcBufferSize(Make("srcBufferSize", uint2{0, 0})),
      m_dstBuffer(Make("dstBuffer", static_cast<Object*>(nullptr))),
      m_dstBufferSize(Make("dstBufferSize", uint2{0, 0})), m_computeTypeParameter(Make("computeType", 0u)),
      m_dumpEnabled(ReadVariable("FWX_DUMP_ENABLED")), m_dumpPath(ReadVariable("FWX_DUMP_PATH"))
{
    // The private buffers get their device here with a size of 0, before the builder runs, so a
    // pass can already take hold of the buffer objects.
    for (ResizableBuffer& record : m_privateBuffers) {
        record.buffer = std::make_shared<kvn::Buffer<char>>();
        record.buffer->allocate(context->GetDevice(), 0);
    }
    // Comes last because the builder works on this object and needs the source, destination and
    // compute-type parameters to exist. If it raises, the destructor does not run, and the members
    // already constructed clean up after themselves.
    BuildFilter(type);
}

Filter::~Filter()
{
    // Subscriptions go first because their functions write to this filter through a captured
    // pointer. The callbacks follow for the same reason, and the passes are dropped after both.
    subscriptions.clear();
    m_callbacks.clear();
    m_passes.clear();
}

int Filter::GetArgIndex(const char* name) const
{
    // The first match wins, and the index counts hidden parameters too, since they share the list.
    // A null name matches nothing and gives -1.
    for (size_t i = 0; i < m_userParameters.size(); ++i)
        if (name && m_userParameters[i]->name == name)
            return int(i);
    return -1;
}

std::shared_ptr<FilterParameter> Filter::FindUserParameter(const char* name) const
{
    const int index = GetArgIndex(name);
    return index < 0 ? nullptr : m_userParameters[size_t(index)];
}

bool Filter::FeedsFrom(const Filter* other, std::vector<const Filter*>& seen) const
{
    // A filter met a second time can add nothing: had its first visit found the target, the search
    // would already have ended with true. This also bounds the walk when two inputs share a
    // source, as when B and C both read A and D reads B and C.
    if (std::find(seen.begin(), seen.end(), this) != seen.end())
        return false;
    seen.push_back(this);
    auto feeds = [&](Object* object) {
        Filter* input = AsFilter(object);
        return input && (input == other || input->FeedsFrom(other, seen));
    };
    if (feeds(m_srcBuffer->GetObj()))
        return true;
    // Beside the source image, inputs can hide in single-object parameters (type 18) and in object
    // lists (type 23), so both are followed. The destination is not an input and is left out.
    for (const auto& p : m_userParameters) {
        if (p->type == 18 && feeds(p->GetObj()))
            return true;
        if (p->type == 23)
            if (const ObjectList* list = p->Value().Get<ObjectList>())
                for (Object* object : *list)
                    if (feeds(object))
                        return true;
    }
    return false;
}

bool Filter::FindFilterAsInput(const Filter* other) const
{
    std::vector<const Filter*> seen;
    return FeedsFrom(other, seen);
}

void Filter::CheckJoin(const Filter* other) const
{
    // Needs its own test, because the search below looks at the inputs of a filter and not at the
    // filter itself.
    if (other == this)
        FWX_RAISE(FWX_ERROR_INVALID_FILTER, "Cannot combine filter 0x%lx with itself",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    // The search starts at the new input and looks for this filter. If A already feeds B, joining
    // B into A is refused, because B's inputs lead back to A.
    if (other->FindFilterAsInput(this))
        FWX_RAISE(FWX_ERROR_INVALID_FILTER, "Circullar dependency detected (filters 0x%lx and 0x%lx already connected)",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(other)));
    other->CheckCanJoinAsInput();
    CheckCanReceiveJoin();
}

void Filter::SetParameter(const char* name, const ParameterValue& value)
{
    const std::string key = name ? name : "";
    // A filter handed in as a value joins like any other input: no loops.
    if (Filter* input = value.Get<Object*>() ? AsFilter(*value.Get<Object*>()) : nullptr)
        CheckJoin(input);
    if (const ObjectList* list = value.Get<ObjectList>())
        for (Object* object : *list)
            if (Filter* input = AsFilter(object))
                CheckJoin(input);

    // Declared parameters take precedence, so a builder that declares one named srcBufferSize
    // receives the value in place of the built-in size below.
    if (auto p = FindUserParameter(key.c_str())) {
        p->SetValue(value);
        return;
    }
    if (value.Type() == 7 && (key == "srcBufferSize" || key == "dstBufferSize")) {
        (key == "srcBufferSize" ? m_srcBufferSize : m_dstBufferSize)->SetValue(value);
        return;
    }
    // From here on a new parameter is created, which only filters of type 24 allow; for other
    // types an unknown name is an error.
    if (m_type != 24)
        FWX_RAISE(FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME, "Filter parameter %s not found for filter 0x%lx",
                  key.c_str(), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    // The name becomes a kernel parameter of the caller's code.
    const bool identifier = !key.empty() && !std::isdigit(static_cast<unsigned char>(key[0])) &&
                            std::all_of(key.begin(), key.end(), [](char c) {
                                // The cast matters: passing a negative char to isalnum is
                                // undefined. The name tex_2 passes, while 2tex, a-b and the empty
                                // name are refused.
                                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                            });
    if (!identifier)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Filter parameter name %s is not an identifier",
                  key.c_str());
    CheckDefineName(key);
    FilterParameter::CheckFinite(key, value);
    auto parameter = std::make_shared<FilterParameter>(key, value, "");
    m_userParameters.push_back(parameter);
    if (m_passes.size() != 1)
        FWX_RAISE_CODE(FWX_ERROR_INTERNAL_ERROR);
    FilterPass& pass = *m_passes.front();
    pass.AttachExternalParameter(parameter);
    // Objects and object lists also need compile-time entries for size and component type, which a
    // define with the same name supplies when the options are made.
    if (parameter->type == 18 || parameter->type == 23)
        pass.AttachDefine(key, parameter);
    for (Define* define : pass.GetDefineObjects())
        if (define->GetName() == "EXTRA_ARGUMENTS")
            define->SetSource(parameter);
}

void Filter::SetParameterImage(const char* name, Image* image)
{
    const std::string key = name ? name : "";
    if ((key == "srcBuffer" || key == "dstBuffer") && image) {
        // Setting an image also records its width and height in the matching size parameter.
        // Clearing the image further down leaves that size as it was.
        const bool src = key == "srcBuffer";
        (src ? m_srcBufferSize : m_dstBufferSize)->SetValue(uint2{image->GetDesc().width, image->GetDesc().height});
        (src ? m_srcBuffer : m_dstBuffer)->SetValue(static_cast<Object*>(image));
        return;
    }
    if (key == "srcBuffer" || key == "dstBuffer") {
        (key == "srcBuffer" ? m_srcBuffer : m_dstBuffer)->SetValue(static_cast<Object*>(nullptr));
        return;
    }
    SetParameter(name, static_cast<Object*>(image));
}

void Filter::SetParameterImageArray(const char* name, Object** objects, unsigned count)
{
    ObjectList list;
    // A null array is accepted with a count of 0 and gives an empty list. All checks come before
    // the value is stored, so a refused call leaves the old list in place.
    if (count && !objects)
        FWX_RAISE_CODE(FWX_ERROR_INVALID_PARAMETER);
    list.assign(objects, objects + count);
    bool joins = false;
    for (Object* object : list)
        if (Filter* input = AsFilter(object)) {
            CheckJoin(input);
            joins = true;
        }
    auto p = FindUserParameter(name);
    if (!p)
        FWX_RAISE(FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME, "Filter parameter %s not found for filter 0x%lx",
                  name ? name : "", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    p->SetValue(std::move(list));
    // Joined only once the list holds the filters.
    m_joined = m_joined || joins;
}

void Filter::SetParameterJoinedFilter(const char* name, Filter* other)
{
    const std::string key = name ? name : "";
    if (!other)
        FWX_RAISE_CODE(FWX_ERROR_INVALID_FILTER);
    CheckJoin(other);
    if (key == "srcBuffer") {
        // Only the object is stored; unlike SetParameterImage, a join does not touch the source
        // size, because a filter has no descriptor to read it from.
        m_srcBuffer->SetValue(static_cast<Object*>(other));
    } else if (key == "dstBuffer") {
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "dstBuffer parameter cannot be set to filter 0x%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(other)));
    } else {
        auto p = FindUserParameter(key.c_str());
        if (!p)
            FWX_RAISE(FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME, "Filter parameter %s not found for filter 0x%lx",
                      key.c_str(), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
        p->SetValue(static_cast<Object*>(other));
    }
    m_joined = true;
}

void Filter::SetComputeType(unsigned computeType)
{
    if (computeType > 1)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Unexpected compute type: %u", computeType);
    // A request for 1 on a device without FP16 falls back to 0 without an error. The effective
    // value, not the requested one, is kept in the parameter, where AddPass reads it for passes
    // made later.
    unsigned effective = 0;
    if (computeType == 1 && m_context->GetDevice()->checkFeatureAvailability(kvn::Device::FEATURE_FP16))
        effective = 1;
    for (const auto& pass : m_passes)
        pass->SetComputeType(effective);
    m_computeTypeParameter->SetValue(effective);
}

// Clears the places where this filter holds an object that is going away, since the parameters
// store plain pointers. The joined flag is then recomputed from what remains: if the last filter
// input was the one removed, the next Enqueue runs the filter's own passes again.
void Filter::ForgetObject(const Object* gone)
{
    Object* const target = const_cast<Object*>(gone);
    bool filterInput = false;
    auto forget = [&](const std::shared_ptr<FilterParameter>& p) {
        if (p->type == 18) {
            if (p->GetObj() == target) {
                p->SetValue(static_cast<Object*>(nullptr));
                p->MarkObjectDeleted();
            }
            filterInput = filterInput || AsFilter(p->GetObj());
        } else if (p->type == 23) {
            const ObjectList* list = p->Value().Get<ObjectList>();
            if (!list)
                return;
            if (std::find(list->begin(), list->end(), target) != list->end()) {
                ObjectList kept = *list;
                // Replaced by null and not erased, so the other elements keep their positions and
                // with them their numbered defines. Forgetting A in the list A, B, A leaves null,
                // B, null.
                std::replace(kept.begin(), kept.end(), target, static_cast<Object*>(nullptr));
                p->SetValue(std::move(kept));
                // The mark lets CheckPassImages report a deleted image instead of one that was not
                // set.
                p->MarkObjectDeleted();
                // Storing the new list can invalidate the old pointer, so it is fetched again
                // before the scan below.
                list = p->Value().Get<ObjectList>();
            }
            filterInput = filterInput || std::any_of(list->begin(), list->end(), AsFilter);
        }
    };
    forget(m_srcBuffer);
    forget(m_dstBuffer);
    for (const auto& p : m_userParameters)
        forget(p);
    m_joined = filterInput;
}

bool Filter::CheckInOutImages(Image* input, Image* output) const
{
    if (!input || !output)
        return false;
    // The in-place rule comes before the skip flag, so a filter that skips the descriptor
    // comparison still refuses the same image on both sides unless it allows that.
    if (!inPlaceAllowed && input == output)
        return false;
    if (descriptorCheckSkipped)
        return true;
    const bool inTexture = input->IsTexture();
    const bool outTexture = output->IsTexture();
    if (inTexture && outTexture)
        return Helper::AreTexturesDescriptorsEqual(input->GetDesc(), output->GetDesc());
    // The mixed comparison takes the buffer's descriptor first, hence the swapped order when the
    // input is the texture.
    if (inTexture)
        return Helper::AreBufferAndTextureDescriptorsEqual(output->GetDesc(), input->GetDesc());
    if (outTexture)
        return Helper::AreBufferAndTextureDescriptorsEqual(input->GetDesc(), output->GetDesc());
    return Helper::AreBufferDescriptorsEqual(input->GetDesc(), output->GetDesc());
}

std::shared_ptr<FilterParameter> Filter::AddUserParameter(std::shared_ptr<FilterParameter> p)
{
    m_userParameters.push_back(p);
    return p;
}

namespace
{
// Text and image pointers are not parameter alternatives themselves, so these two overloads
// convert them. The image pointer must become an Object pointer to be stored as one.
ParameterValue UserValue(const char* text) { return ParameterValue(text); }
ParameterValue UserValue(Image* image) { return ParameterValue(static_cast<Object*>(image)); }
template <ParameterAlternative T>
ParameterValue UserValue(T value)
{
    return ParameterValue(std::move(value));
}
} // namespace

template <class T>
std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char* name, T value, const char* description)
{
    return AddUserParameter(std::make_shared<FilterParameter>(name ? name : "", UserValue(value), description));
}

template <class T>
std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char* name, T value, T min, T max,
                                                          const char* description)
{
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, unsigned>, "ranges are for floats and unsigned");
    return AddUserParameter(std::make_shared<FilterParameter>(name ? name : "", ParameterValue(value),
                                                              ParameterValue(min), ParameterValue(max), description));
}

// The templates are defined in this source file, so builders elsewhere can link only against the
// instantiations listed here. A new value type needs its own line.
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, float, const char*);
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, unsigned, const char*);
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, uint2, const char*);
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, uint4, const char*);
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, float4, const char*);
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, float16, const char*);
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, const char*, const char*);
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, Image*, const char*);
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, ObjectList, const char*);
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, FloatList, const char*);
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, float, float, float, const char*);
template std::shared_ptr<FilterParameter> Filter::AddUserParameter(const char*, unsigned, unsigned, unsigned,
                                                                   const char*);

std::shared_ptr<FilterParameter> Filter::AddHiddenParameter(uint2 value)
{
    // The parameter has an empty name but still occupies a slot in the user list and counts in the
    // argument indices.
    return AddUserParameter(std::make_shared<FilterParameter>("", ParameterValue(value), ""));
}

void Filter::RebuildPassesOnChange(const std::shared_ptr<FilterParameter>& parameter)
{
    // Only sets the flag. The passes are rebuilt at the next Enqueue, by the callback from
    // AddPassBuilder, so several changes in a row cost one rebuild.
    subscriptions.push_back(Subscription::Subscribe(parameter, [this] { passRebuild = 1; }));
}

void Filter::AddPassBuilder(std::function<void()> build, bool runNow)
{
    // Marks where the parameters that outlive a rebuild end. With 3 registered now and 2 added by
    // the build function, a rebuild cuts the list from 5 back to 3 before adding them again;
    // without this the list would grow each time.
    const size_t kept = m_userParameters.size();
    auto rebuild = [this, kept, build = std::move(build)] {
        if (!passRebuild)
            return;
        m_passes.clear();
        if (m_userParameters.size() > kept)
            m_userParameters.resize(kept);
        build();
        // Cleared only after the build succeeds, so a build that raises is tried again at the next
        // Enqueue.
        passRebuild = 0;
    };
    if (runNow) {
        passRebuild = 1;
        rebuild();
    }
    AddPreExecCallback(new CustomCallback(std::move(rebuild)));
}

std::shared_ptr<FilterPass> Filter::AddPass(std::shared_ptr<FilterPass> pass)
{
    m_passes.push_back(pass);
    // A pass added by a rebuild takes over the compute type chosen earlier, which SetComputeType
    // could give only to the passes of that time.
    pass->SetComputeType(m_computeTypeParameter->GetValue<uint32_t>());
    return pass;
}

std::shared_ptr<FilterPass> Filter::AddPass(const std::string& program, const char* kernel,
                                            std::shared_ptr<FilterParameter> sizeParameter, FilterPass::GroupDim dim)
{
    return AddPass(std::make_shared<FilterPass>(program, kernel, m_context, std::move(sizeParameter), dim));
}

std::shared_ptr<FilterPass> Filter::AddPass(const std::string& program, const char* kernel,
                                            const FilterPass::Sources& sources,
                                            std::shared_ptr<FilterParameter> sizeParameter, FilterPass::GroupDim dim)
{
    return AddPass(std::make_shared<FilterPass>(program, kernel, sources, m_context, std::move(sizeParameter), dim));
}

void Filter::AddPreExecCallback(ICallback* callback)
{
    // Owned before the list grows, so that a list that cannot grow frees it.
    std::unique_ptr<ICallback> owned(callback);
    m_callbacks.push_back(std::move(owned));
}

void Filter::RequireImage(std::shared_ptr<FilterParameter> parameter)
{
    // Parameters listed here are treated like the source and destination: a null image in them
    // raises an error, whereas in other single-image parameters it is accepted.
    m_requiredImages.push_back(std::move(parameter));
}

// Walks the image arguments of a pass and, through joined filters, those of their first passes.
// Outputs of joined filters are skipped, so an input filter needs no destination image of its own.
// The depth starts at 0, so a filter exactly at the limit is still checked and the next level
// raises.
void Filter::CheckPassImages(const FilterPass& pass, bool skipOutputs, int depth) const
{
    if (depth > kMaxCheckedJoinDepth)
        FWX_RAISE(FWX_ERROR_INVALID_FILTER, "Joined filters nested deeper than %d", kMaxCheckedJoinDepth);
    const unsigned long address = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this));
    const std::vector<InternalParameter*>& arguments = pass.GetArguments();
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (skipOutputs && pass.IsOutputArgument(i))
            continue;
        const InternalParameter* argument = arguments[i];
        if (argument->GetKind() != InternalParameter::KindParameter || !argument->GetParameter())
            continue;
        const FilterParameter& p = *argument->GetParameter();
        const char* name = p.name.c_str();
        std::vector<Object*> held;
        if (p.type == 18) {
            held.push_back(p.GetObj());
        } else if (p.type == 23) {
            if (const ObjectList* list = p.Value().Get<ObjectList>())
                held = *list;
        } else {
            continue;
        }
        // Parameters are matched by address and not by name, so a pass argument counts as required
        // only when it follows the same parameter object.
        const bool required = &p == m_srcBuffer.get() || &p == m_dstBuffer.get() ||
                              std::any_of(m_requiredImages.begin(), m_requiredImages.end(),
                                          [&p](const auto& r) { return r.get() == &p; });
        for (size_t element = 0; element < held.size(); ++element) {
            Object* object = held[element];
            if (!object) {
                // Three cases of null, in order: a deleted image raises even in an optional
                // parameter, an empty list element raises with its index, and a single image
                // raises only if required.
                if (p.HeldObjectDeleted())
                    FWX_RAISE(FWX_ERROR_INVALID_IMAGE, "An image of parameter %s of filter 0x%lx was deleted", name,
                              address);
                if (p.type == 23)
                    FWX_RAISE(FWX_ERROR_INVALID_IMAGE, "Filter 0x%lx has no image at element %zu of parameter %s",
                              address, element, name);
                if (required)
                    FWX_RAISE(FWX_ERROR_INVALID_IMAGE, "Filter 0x%lx has no image in parameter %s", address, name);
                continue;
            }
            Filter* joined = AsFilter(object);
            if (joined && !joined->m_passes.empty())
                joined->CheckPassImages(*joined->m_passes.front(), true, depth + 1);
        }
    }
}

void Filter::CheckImagesPresent(const Math::Rect& rect) const
{
    // Follows the same choice as Enqueue: a joined filter launches just its first pass, so the
    // images of its other passes do not matter.
    if (m_joined) {
        if (!m_passes.empty())
            CheckPassImages(*m_passes.front(), false, 0);
    } else {
        for (const auto& pass : m_passes)
            if (pass->enabled)
                CheckPassImages(*pass, false, 0);
    }
    // The rectangle was checked against the output at attach; the output may
    // have been replaced or resized since.
    const Image* output = m_dstBuffer->GetImage();
    // An area of 0 means that no rectangle is set. Right and bottom are inclusive, so an output of
    // 640 by 480 accepts at most 639 and 479. The 64-bit comparison avoids mixing signed
    // coordinates with unsigned sizes.
    if (rect.Area() != 0 && output) {
        const fwx_image_desc& desc = output->GetDesc();
        if (rect.left < 0 || rect.top < 0 || int64_t(rect.right) >= int64_t(desc.width) ||
            int64_t(rect.bottom) >= int64_t(desc.height))
            FWX_RAISE(FWX_ERROR_INVALID_PARAMETER,
                      "Rectangle (%d, %d)-(%d, %d) of filter 0x%lx lies outside its output image of %u x %u",
                      rect.left, rect.top, rect.right, rect.bottom,
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)), desc.width, desc.height);
    }
}

void Filter::Enqueue(Math::Rect& rect, float* timing)
{
    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        GetLogger().Log(Logger::Debug, "Enqueuing filter", static_cast<const void*>(this),
                        "type=" + StringUtils::ToFilterType(m_type));
    if (rect.Area() != 0 && !rectangleSupport)
        FWX_RAISE(FWX_ERROR_UNIMPLEMENTED, "Rectangle processing not supported by filter 0x%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    // Stored before the callbacks run, so that they and the later steps can read the rectangle of
    // this launch.
    targetRect = rect;

    // Declared ahead of the staging object, so it is destroyed after it: shared images are given
    // back to OpenGL only once the copies back have been enqueued.
    InteropScope interop;
    kvn::Device* device = m_context->GetDevice();
    if (device->m_type == kvn::DEVICE_TYPE_CL)
        interop.queue = static_cast<kvn::DeviceCL*>(device)->m_commandQueue;
    for (const auto& p : {m_srcBuffer, m_dstBuffer}) {
        Image* image = p->GetImage();
        if (image && image->GetStorageType() == Storage::ClGlImage)
            interop.Acquire(image);
    }

    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        GetLogger().Log(Logger::Debug, "Run pre-execution callbacks");
    // Callbacks may replace the passes and the parameters that belong to them, so the checks,
    // buffer sizes and image collection below must come after this loop.
    for (const auto& callback : m_callbacks)
        callback->call();
    if (m_joined)
        CheckJoinedReceiver();
    CheckImagesPresent(rect);

    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        GetLogger().Log(Logger::Debug, "Update private and shared buffers");
    UpdateSharedBufferSize();
    UpdatePrivateBufferSize();

    // The variable was read when the filter was constructed; changing it later affects only new
    // filters. It must be set and also read as true, so a false value disables the dump.
    if (m_dumpEnabled && Environment::EnvironmentVariable(m_dumpEnabled->c_str()).AsBoolean(false))
        DumpImageArguments();

    // The kernels read and write packed rows: images whose rows are padded
    // are bound to packed copies for the passes and copied back after them.
    m_boundImages.clear();
    if (m_joined) {
        if (!m_passes.empty())
            m_passes.front()->CollectImages(m_boundImages, false);
    } else {
        for (const auto& pass : m_passes)
            if (pass->enabled)
                pass->CollectImages(m_boundImages, false);
    }
    // Takes the collected images after the last step that can change them, and before the first
    // launch, since the passes must already see the packed copies.
    ImageStaging::Run staged = m_context->GetImageStaging().Stage(m_boundImages, m_dstBuffer->GetImage());

    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        GetLogger().Log(Logger::Debug, "Enqueuing passes");
    if (m_joined) {
        if (!m_passes.empty())
            m_passes.front()->Enqueue(targetRect, true, timing);
    } else {
        for (const auto& pass : m_passes)
            pass->Enqueue(processingRect, false, timing);
    }
    // Reached only when the passes were enqueued without raising; it must follow them because it
    // copies their results into the padded images.
    staged.CopyBack();
}
} // namespace fwx
