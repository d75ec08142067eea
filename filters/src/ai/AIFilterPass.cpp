/*
 * Runs a network on the device buffers behind kernel arguments 0 and 1, and keeps track of how
 * much of its setup is still valid. Changes of the model type or the input size reach two flags
 * through subscriptions; GetMLModel acts on the reload flag and PrepareModel on the prepare flag.
 * A derived Update sets the parameters and calls PrepareModel, and Enqueue afterwards binds the
 * tensors and starts the inference. Enqueue itself prepares nothing, so it depends on that earlier
 * call.
 */
#include "ai/AIFilterPass.h"

#include "EnvironmentSettings.h"
#include "Logging.h"
#include "ai/QndLoader.h"
#include "engine/Context.h"
#include "engine/Image.h"
#include "engine/InternalParameter.h"
#include "interface/Exception.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>

#include <Ferrow.h>

namespace fwx::ai
{
namespace
{
std::shared_ptr<FilterParameter> UnsignedParameter(uint32_t initial)
{
    return std::make_shared<FilterParameter>("", ParameterValue(initial), "");
}
} // namespace

AIFilterPass::AIFilterPass(fwx::Context* context, std::shared_ptr<FilterParameter> modelPath, QNDContext* qndContext)
    : FilterPass("", "", Sources(), context, nullptr, GROUP_DIM_1D), m_modelType(UnsignedParameter(kNoModelType)),
      m_inputWidth(UnsignedParameter(0)), m_inputHeight(UnsignedParameter(0)), m_modelPath(std::move(modelPath)),
      m_qndContext(qndContext)
{
    // The unique_ptr member already owns the context at this point, so it is freed when this check
    // raises.
    if (!m_qndContext || !m_modelPath)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Learned filter pass made without its model path or inference context");
    // A new model type needs another file, while a new width or height only needs the loaded
    // network prepared again.
    m_changeSubscriptions.push_back(Subscription::Subscribe(m_modelType, [this] { RequestReload(); }));
    m_changeSubscriptions.push_back(Subscription::Subscribe(m_inputWidth, [this] { m_needsPrepare = 1; }));
    m_changeSubscriptions.push_back(Subscription::Subscribe(m_inputHeight, [this] { m_needsPrepare = 1; }));
    m_qndContext->Init();
}

// The subscriptions are dropped first because their callbacks hold this pass's address, and the
// watched parameters are shared and can outlive it.
AIFilterPass::~AIFilterPass()
{
    // The graph and the model go before the inference context they were
    // made on.
    m_changeSubscriptions.clear();
    m_graph.reset();
    m_model.reset();
    m_qndContext.reset();
}

void AIFilterPass::RequestReload()
{
    // Both flags are needed: PrepareModel returns early on a clear prepare flag and would then not
    // reach the reload in GetMLModel.
    m_needsPrepare = 1;
    m_needsReload = 1;
}

void AIFilterPass::SetInputSize(const std::shared_ptr<FilterParameter>& input)
{
    const Image* image = input ? input->GetImage() : nullptr;
    // The image is checked before either size is written, so a call without one leaves both as
    // they were.
    if (!image)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Parameter was not set, or type mismatch");
    m_inputWidth->SetValue(ParameterValue(image->GetDesc().width));
    m_inputHeight->SetValue(ParameterValue(image->GetDesc().height));
}

std::string AIFilterPass::GetModelFilename() const
{
    const std::string folder = Environment::ModelsPath(m_modelPath->GetValue<std::string>());
    // A model type without a file is an internal error (before the first
    // choice of a model).
    const std::string& file = ModelInputStrings.at(m_modelType->GetValue<uint32_t>());
    // A folder that ends in a slash gives a double one, as in "./models//denoise_c3_ldr.pb", which
    // POSIX treats like a single slash.
    const std::string path = folder + "/" + file;
    CheckModelFileReadable(path);
    return path;
}

std::shared_ptr<_qnd_model> AIFilterPass::GetMLModel()
{
    if (!m_model || m_needsReload) {
        const std::string path = GetModelFilename();
        if (GetLogger().GetLoggingLevel() >= Logger::Msg)
            GetLogger().Log(Logger::Msg, "Loading model:", path);
        m_graph = m_qndContext->LoadGraph(path.c_str());
        m_model = m_qndContext->CreateModel(m_graph);
        // A fresh model knows nothing of the current input size, so an earlier prepare no longer
        // counts.
        m_needsPrepare = 1;
        // Cleared only once graph and model both exist, so a failed load is tried again on the
        // next call.
        m_needsReload = 0;
    }
    return m_model;
}

_qnd_tensor_info AIFilterPass::ModelInputInfo(_qnd_model* model) const
{
    _qnd_tensor_info info{};
    if (Qnd().qndGetModelInputInfo(model, nullptr, &info) != QND_OK)
        RaiseQndError();
    return info;
}

_qnd_tensor_info AIFilterPass::ModelOutputInfo(_qnd_model* model) const
{
    _qnd_tensor_info info{};
    if (Qnd().qndGetModelOutputInfo(model, nullptr, &info) != QND_OK)
        RaiseQndError();
    return info;
}

void AIFilterPass::PrepareModel()
{
    if (!m_needsPrepare)
        return;
    const std::shared_ptr<_qnd_model> model = GetMLModel();
    _qnd_tensor_info info = ModelInputInfo(model.get());
    // Half-precision networks ask for 2 GiB by default and others for 4; the check comes before
    // the model is prepared.
    CheckDeviceTotalMemory(info.dtype == QND_DTYPE_FLOAT16 ? 2 : 4);
    const unsigned channels = unsigned(GetInputComponentsNumber());
    // With 3 channels and a 1920x1080 image the shape becomes 1, 3, 1080, 1920: height comes
    // before width.
    info.layout = QND_LAYOUT_NCHW;
    info.shape[0] = 1;
    info.shape[1] = channels;
    info.shape[2] = m_inputHeight->GetValue<uint32_t>();
    info.shape[3] = m_inputWidth->GetValue<uint32_t>();
    info.shape[4] = 0;
    if (Qnd().qndSetModelInputInfo(model.get(), nullptr, &info) != QND_OK)
        RaiseQndError();
    if (Qnd().qndPrepareModel(model.get()) != QND_OK)
        RaiseQndError();
    // Reached only when the steps above succeeded; after an error the prepare stays pending.
    m_needsPrepare = 0;
}

void AIFilterPass::CheckDeviceTotalMemory(unsigned long defaultGiB) const
{
    const int fallback = defaultGiB > 128 ? 128 : int(defaultGiB);
    const uint64_t minimum = uint64_t(Environment::GetVariable(Environment::kAiMinMem).AsInteger(fallback, 0, 128));
    const uint64_t total = uint64_t(m_context->GetDevice()->getTotalMemory());
    // The shift turns GiB into bytes in 64 bits, 4 becoming 4294967296; a minimum of 0 lets every
    // device pass.
    if (total < (minimum << 30))
        FWX_RAISE_CODE(FWX_ERROR_OUT_OF_VIDEO_MEMORY);
}

// Can load the network file as a side effect, and works on a model not yet prepared, which
// PrepareModel relies on.
size_t AIFilterPass::GetInputComponentsNumber()
{
    const std::shared_ptr<_qnd_model> model = GetMLModel();
    return GetComponentsNumber(ModelInputInfo(model.get()));
}

size_t AIFilterPass::GetOutputComponentsNumber()
{
    const std::shared_ptr<_qnd_model> model = GetMLModel();
    return GetComponentsNumber(ModelOutputInfo(model.get()));
}

unsigned AIFilterPass::GetInputComponentsType()
{
    const std::shared_ptr<_qnd_model> model = GetMLModel();
    return Convert(ModelInputInfo(model.get()).dtype);
}

unsigned AIFilterPass::GetOutputComponentsType()
{
    const std::shared_ptr<_qnd_model> model = GetMLModel();
    return Convert(ModelOutputInfo(model.get()).dtype);
}

kvn::Buffer<char>* AIFilterPass::ArgumentBuffer(size_t index) const
{
    if (index >= m_arguments.size())
        return nullptr;
    const InternalParameter* argument = m_arguments[index];
    // A buffer attached directly takes precedence over one held by an image parameter.
    if (argument->GetBuffer())
        return argument->GetBuffer();
    const Image* image = argument->GetParameter() ? argument->GetParameter()->GetImage() : nullptr;
    return image ? image->GetKernelBuffer() : nullptr;
}

kvn::Buffer<char>* AIFilterPass::GetInputBuffer() const { return ArgumentBuffer(0); }

kvn::Buffer<char>* AIFilterPass::GetOutputBuffer() const { return ArgumentBuffer(1); }

void AIFilterPass::Enqueue(Math::Rect&, bool, float*)
{
    if (!enabled)
        return;
    const std::shared_ptr<_qnd_model> model = GetMLModel();
    const _qnd_tensor_info inputInfo = ModelInputInfo(model.get());
    kvn::Buffer<char>* inputBuffer = GetInputBuffer();
    const std::shared_ptr<_qnd_tensor> input = m_qndContext->CreateInputTensor(inputInfo, inputBuffer);
    if (Qnd().qndSetModelInput(model.get(), nullptr, input.get()) != QND_OK)
        RaiseQndError();
    const _qnd_tensor_info outputInfo = ModelOutputInfo(model.get());
    kvn::Buffer<char>* outputBuffer = GetOutputBuffer();
    const std::shared_ptr<_qnd_tensor> output = m_qndContext->CreateOutputTensor(outputInfo, outputBuffer);
    if (Qnd().qndSetModelOutput(model.get(), nullptr, output.get()) != QND_OK)
        RaiseQndError();
    // Read once, so that the input dump and the output dump follow the same answer.
    const bool tracing = TensorDumpsEnabled();
    if (tracing)
        DumpTensor(true, inputBuffer, inputInfo, outputInfo);
    // Enqueued on the filter context's queue behind the input conversion;
    // nothing waits for it here.
    if (Qnd().qndInfer(model.get()) != QND_OK)
        RaiseQndError();
    m_qndContext->CopyData(output, outputBuffer, QNDContext::TRANSFER_TO_BUFFER);
    if (tracing)
        DumpTensor(false, outputBuffer, inputInfo, outputInfo);
}
} // namespace fwx::ai
