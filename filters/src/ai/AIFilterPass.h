#pragma once

// A filter pass that runs a trained network over the filter's planar device
// buffers through the inference library. Kernel argument 0 is the input
// buffer (1 x C x H x W in the model's data type), argument 1 the output
// buffer, which the model writes directly: nothing is copied through the
// host. The network file is chosen by the variants (model type, folder),
// loaded lazily and prepared for the input size only when the model type,
// the width or the height really changed.
#include "ai/ModelFiles.h"
#include "ai/QNDContext.h"
#include "engine/FilterPass.h"

#include <memory>
#include <string>
#include <vector>

namespace fwx::ai
{
class AIFilterPass : public FilterPass
{
public:
    // Takes ownership of qndContext and runs its Init, which loads the
    // inference library on first use and makes the pass's inference
    // context. The model is not loaded here.
    AIFilterPass(fwx::Context* context, std::shared_ptr<FilterParameter> modelPath, QNDContext* qndContext);
    ~AIFilterPass() override;

    // Runs the model once over the whole prepared size; the arguments are
    // not used. Nothing happens while the pass is disabled.
    void Enqueue(Math::Rect& rect, bool joined, float* timing) override;

    // Sets the input size and model type from the filter's input image and
    // user parameters (in catalogue order), then prepares the model.
    virtual void Update(std::shared_ptr<FilterParameter> input,
                        const std::vector<std::shared_ptr<FilterParameter>>& params) = 0;
    virtual AIModelType GetModelType(const std::vector<std::shared_ptr<FilterParameter>>& params) const = 0;
    // The path of the network file: the folder (FWX_MODELS_PATH when set,
    // else "modelPath"), "/" and the model type's file name.
    // FWX_ERROR_IO_ERROR "File not found: %s" when it cannot be opened.
    virtual std::string GetModelFilename() const;

    // The model, loaded (again) first when none is held or the model type
    // changed.
    std::shared_ptr<_qnd_model> GetMLModel();
    // Gives the model the input description 1 x C x height x width in its
    // own data type and prepares it, when a prepare is pending.
    void PrepareModel();
    // FWX_ERROR_OUT_OF_VIDEO_MEMORY when the device has less memory than
    // FWX_AI_MIN_MEM GiB (0 to 128; defaultGiB when unset).
    void CheckDeviceTotalMemory(unsigned long defaultGiB) const;

    // Channel counts and component types (2 float16, 3 float32) of the
    // model's input and output; the output ones need a prepared model.
    size_t GetInputComponentsNumber();
    size_t GetOutputComponentsNumber();
    unsigned GetInputComponentsType();
    unsigned GetOutputComponentsType();

    // The device buffers of kernel arguments 0 and 1 (attached directly or
    // held by an image parameter); null when there is none.
    kvn::Buffer<char>* GetInputBuffer() const;
    kvn::Buffer<char>* GetOutputBuffer() const;

    const std::shared_ptr<FilterParameter>& GetModelTypeParameter() const { return m_modelType; }
    const std::shared_ptr<FilterParameter>& GetInputWidthParameter() const { return m_inputWidth; }
    const std::shared_ptr<FilterParameter>& GetInputHeightParameter() const { return m_inputHeight; }
    const std::shared_ptr<FilterParameter>& GetModelPathParameter() const { return m_modelPath; }
    bool NeedsPrepare() const { return m_needsPrepare != 0; }
    bool NeedsReload() const { return m_needsReload != 0; }

protected:
    // Sets both flags, so that the next GetMLModel loads the file again.
    void RequestReload();
    // The input width and height from the image an image parameter holds.
    void SetInputSize(const std::shared_ptr<FilterParameter>& input);

private:
    _qnd_tensor_info ModelInputInfo(_qnd_model* model) const;
    _qnd_tensor_info ModelOutputInfo(_qnd_model* model) const;
    kvn::Buffer<char>* ArgumentBuffer(size_t index) const;
    // The tensor dumps written while call tracing is on.
    static bool TensorDumpsEnabled();
    void DumpTensor(bool input, kvn::Buffer<char>* buffer, const _qnd_tensor_info& inputInfo,
                    const _qnd_tensor_info& outputInfo);

    std::shared_ptr<FilterParameter> m_modelType;
    std::shared_ptr<FilterParameter> m_inputWidth;
    std::shared_ptr<FilterParameter> m_inputHeight;
    std::shared_ptr<FilterParameter> m_modelPath;
    uint32_t m_needsPrepare = 1;
    uint32_t m_needsReload = 1;
    std::unique_ptr<QNDContext> m_qndContext;
    std::shared_ptr<_qnd_graph> m_graph;
    std::shared_ptr<_qnd_model> m_model;
    std::vector<Subscription> m_changeSubscriptions;
};
} // namespace fwx::ai
