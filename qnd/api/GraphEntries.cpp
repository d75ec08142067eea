// The graph and operation entries of the C interface. Each checks its own
// arguments in the documented order, turns handles into objects, calls one
// graph operation and writes its out-parameter only once that succeeded.

#include <memory>

#include <Ondrel_Brannox.h>

#include "common/Assert.h"
#include "common/RunSafe.h"
#include "graph/ConnectGraphs.h"
#include "graph/GraphBuilder.h"
#include "graph/GraphRegister.h"
#include "graph/LoadGraph.h"
#include "graph/OpReadBack.h"

namespace {

// The graph entries allocate the new graph first and build it in place; a
// failure frees it and leaves the caller's variable as it was.
template <class Build>
void StoreNewGraph(_qnd_graph** graph, Build&& build)
{
    // The graph object exists before build runs and the result is assigned into it, so its address
    // is settled early. The unique_ptr frees it if build throws; after release it belongs to the
    // caller.
    auto created = std::make_unique<QND::AbstractGraph>();
    *created = build();
    *graph = QND::MakeHandle(created.release());
}

} // namespace

extern "C" {

QND_API _qnd_status qndLoadGraph(const char* path, _qnd_graph** graph)
{
    return QND::RunSafe([&] {
        QND::AssertParamNonNull(path, "path");
        QND::AssertParamNonNull(graph, "graph");
        // Loading starts only when StoreNewGraph calls the lambda, after both pointers were
        // checked, so a null argument costs no file access.
        StoreNewGraph(graph, [&] { return QND::LoadGraphFromFile(path); });
    });
}

QND_API _qnd_status qndLoadGraphFromBuffer(const void* buffer, size_t size, _qnd_graph_format format,
                                           _qnd_graph** graph)
{
    return QND::RunSafe([&] {
        QND::AssertParamNonNull(buffer, "handle");
        QND::AssertParamNonNull(graph, "graph");
        // The lambda captures by reference, which works because StoreNewGraph runs it before
        // returning and does not keep it.
        StoreNewGraph(graph, [&] { return QND::LoadGraphFromBuffer(buffer, size, format); });
    });
}

QND_API _qnd_status qndConnectGraphs(_qnd_graph* head_graph, _qnd_graph* tail_graph, const char* tail_input,
                                     _qnd_graph** connected_graph)
{
    return QND::RunSafe([&] {
        QND::AssertParamNonNull(tail_input, "tail_input");
        QND::AssertParamNonNull(connected_graph, "connected_graph");
        // The tail handle is turned into an object before the head, so a failure on the tail comes
        // first when both handles are bad.
        QND::AbstractGraph& tail = *QND::FromHandle(tail_graph);
        QND::AbstractGraph& head = *QND::FromHandle(head_graph);
        // Built where it stays: its name is its address.
        *connected_graph = QND::MakeHandle(QND::ConnectGraphs(head, tail, tail_input).release());
    });
}

QND_API _qnd_status qndCreateGraph(_qnd_graph** graph)
{
    return QND::RunSafe([&] {
        QND::AssertParamNonNull(graph, "graph");
        // A default-constructed graph, to which qndCreateOperation can add operations. The caller
        // owns it after release and ends its life with qndReleaseGraph.
        auto created = std::make_unique<QND::AbstractGraph>();
        *graph = QND::MakeHandle(created.release());
    });
}

QND_API void qndReleaseGraph(_qnd_graph* graph)
{
    QND::RunSafeVoid([&] { delete QND::FromHandle(graph); });
}

QND_API _qnd_status qndGetGraphNumInputs(_qnd_graph* graph, size_t* num_inputs)
{
    return QND::RunSafe([&] {
        // The out-pointer is checked before the graph handle is touched; the output count below
        // keeps the same order.
        QND::AssertParamNonNull(num_inputs, "num_inputs");
        *num_inputs = QND::GetGraphNumInputs(*QND::FromHandle(graph));
    });
}

QND_API _qnd_status qndGetGraphNumOutputs(_qnd_graph* graph, size_t* num_outputs)
{
    return QND::RunSafe([&] {
        QND::AssertParamNonNull(num_outputs, "num_outputs");
        *num_outputs = QND::GetGraphNumOutputs(*QND::FromHandle(graph));
    });
}

QND_API _qnd_status qndGetGraphInputNames(_qnd_graph* graph, size_t num_inputs, const char** names)
{
    // Count and array are handed on as given, so checking them is left to GetGraphInputNames,
    // whereas qndGetGraphOperations tests both itself.
    return QND::RunSafe([&] { QND::GetGraphInputNames(*QND::FromHandle(graph), num_inputs, names); });
}

QND_API _qnd_status qndGetGraphOutputNames(_qnd_graph* graph, size_t num_outputs, const char** names)
{
    return QND::RunSafe([&] { QND::GetGraphOutputNames(*QND::FromHandle(graph), num_outputs, names); });
}

QND_API _qnd_status qndCreateOperation(_qnd_graph* graph, const _qnd_op_desc* op_desc, _qnd_op** op)
{
    return QND::RunSafe([&] {
        QND::AssertParamNonNull(op_desc, "op_desc");
        QND::AssertParamNonNull(op, "op");
        // CreateOperation returns a plain pointer and no owner is kept here, unlike the graph
        // entries, which hold a new graph in a unique_ptr until it is stored.
        QND::AbstractOp* created = QND::CreateOperation(*QND::FromHandle(graph), *op_desc);
        *op = QND::MakeHandle(created);
    });
}

QND_API _qnd_status qndGetNumGraphOperations(_qnd_graph* graph, size_t* num_ops)
{
    return QND::RunSafe([&] {
        // The count stored here is the num_ops that qndGetGraphOperations demands, so call this
        // one first to size the array.
        QND::AssertParamNonNull(num_ops, "num_ops");
        *num_ops = QND::GetNumOperations(*QND::FromHandle(graph));
    });
}

QND_API _qnd_status qndGetGraphOperations(_qnd_graph* graph, size_t num_ops, _qnd_op** ops)
{
    return QND::RunSafe([&] {
        const QND::AbstractGraph& abstract = *QND::FromHandle(graph);
        // The count must match exactly: a graph with 3 operations refuses 2 as well as 4.
        // GetOperations is given no count, so this is the only place where this entry compares the
        // caller's array size with the graph.
        QND::AssertParamEqual<uint64_t>(num_ops, QND::GetNumOperations(abstract), "num_ops");
        // A graph without operations has nothing to store, so null ops are accepted when num_ops
        // is 0.
        if (num_ops != 0)
            QND::AssertParamNonNull(ops, "ops");
        QND::GetOperations(abstract, ops);
    });
}

QND_API _qnd_status qndGetOperationDesc(_qnd_op* op, _qnd_op_desc* op_desc)
{
    return QND::RunSafe([&] {
        QND::AssertParamNonNull(op, "op");
        QND::AssertParamNonNull(op_desc, "op_desc");
        QND::GetOperationDesc(*QND::FromHandle(op), *op_desc);
    });
}

QND_API _qnd_status qndRegisterGraphOpType(_qnd_custom_op_type_spec* spec, _qnd_op_type* op_type)
{
    return QND::RunSafe([&] {
        QND::AssertParamNonNull(spec, "spec");
        QND::AssertParamNonNull(op_type, "op_type");
        // Kept in a local first, so op_type still has its old value if the registration throws.
        const _qnd_op_type registered = QND::RegisterGraphOp(*spec);
        *op_type = registered;
    });
}

} // extern "C"
