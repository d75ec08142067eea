#pragma once

#include <vector>

#include "MatxLoaderContext.h"

// Translation of MaterialX element records into material nodes. Every
// failure is raised as a kzr_status (the first one ends the load); every
// node and image made is recorded in the loader's createdObjects, so that the
// load can delete them again when it fails.

// Builds the material of one "material" element: its first "shaderref", the
// "nodedef" that reference names and the "nodegraph" implementing that
// definition (all looked up among the root's children). `graph` receives that
// node graph; `closure` the output found. Raises KZR_ERROR_INTERNAL_ERROR
// when any of the three is missing or `material` is not a "material".
void BuildKZRgraphFromMatxMaterial(LoaderContext& loader, std::vector<CONNECTION>& connections,
                                   const nodeXPtr& material, nodeXPtr& graph, CLOSURE_NODE_INFO& closure);

// Builds every element of `graph` in document order. The interface triple
// (definition, scope, instance; each may be null) resolves inputs that carry
// an "interfacename". A build nested in a build of the same graph with the
// same interface, nesting beyond a fixed depth or a document that makes the
// translation do too much work (named graphs reused exponentially) raise
// KZR_ERROR_INTERNAL_ERROR.
void BuildKZRgraphFromMatxNodegraph(const nodeXPtr& graph, std::vector<CONNECTION>& connections,
                                    CLOSURE_NODE_INFO& closure, LoaderContext& loader,
                                    const nodeXPtr& definition, const nodeXPtr& scope,
                                    const nodeXPtr& instance);

// Sets or schedules the inputs of `node`, just made for `element` of `graph`.
void ConnectMaterialInputs(const nodeXPtr& graph, std::vector<CONNECTION>& connections,
                           kzr_material_node_t node, const nodeX& element, const nodeXPtr& definition,
                           const nodeXPtr& scope, const nodeXPtr& instance, LoaderContext& loader);

// The four floats a constant input sets, widened from its type: a float a
// to (a, a, a, 0), two numbers to (a, b, 0, 0), three to (a, b, c, 0), four
// as they are. False for a type that sets no value.
bool WidenMatxValue(const nodeX& input, float out[4]);

// The caller-supplied image whose file name equals `fileName` byte for byte
// (the first such), or null when none matches or the match has no image.
kzr_image_t FindKnownMatxImage(const LoaderContext& loader, const std::string& fileName);

// Nesting limit of graph builds, and the budget of work per load: one unit
// per element built and per input examined. A document that builds each of
// its elements once needs a few units per element; the budget allows every
// element to be built many times over (named graphs and custom categories
// used repeatedly), but stops documents whose reuse multiplies, long before
// they create an exponential number of nodes.
constexpr size_t kMaxMatxGraphNesting = 128;
constexpr uint64_t kMatxWorkPerRecord = 64;
constexpr uint64_t kMatxBaseWork = 4096;

// Sets the load's budget from the number of element records under `root`.
void SetMatxWorkBudget(LoaderContext& loader, const nodeX& root);

// Adds `units` to the load's work, raising KZR_ERROR_INTERNAL_ERROR beyond
// the budget.
void ChargeMatxWork(LoaderContext& loader, uint64_t units);
