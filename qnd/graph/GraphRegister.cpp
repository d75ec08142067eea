#include "graph/GraphRegister.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "common/Assert.h"
#include "common/Exception.h"
#include "common/OpTypes.h"

namespace QND {

namespace {

struct Registry
{
    std::shared_mutex mutex;
    // The last code handed out.
    uint32_t current_op_type = 9000;
    // Keyed by the code, zero-extended.
    std::unordered_map<uint64_t, _qnd_custom_op_type_spec> registered_ops;
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

uint64_t Key(_qnd_op_type type)
{
    return static_cast<uint32_t>(type);
}

} // namespace

_qnd_op_type RegisterGraphOp(_qnd_custom_op_type_spec& spec)
{
    AssertParamNonNull(std::memchr(spec.name, 0, sizeof(spec.name)), "spec.name");
    AssertParamNonNull(spec.callback, "spec.callback");

    Registry& registry = GetRegistry();
    std::unique_lock lock(registry.mutex);
    const uint32_t code = registry.current_op_type + 1;
    const auto type = static_cast<_qnd_op_type>(code);

    _qnd_custom_op_type_spec stored = {};
    std::memcpy(&stored, &spec, sizeof(spec));
    if (stored.name[0] == '\0')
        std::snprintf(stored.name, sizeof(stored.name), "Custom_%u", code);
    const std::string name(stored.name);

    registry.registered_ops.emplace(Key(type), stored);
    try {
        Details::AddCustomOpTypeName(type, name);
    } catch (...) {
        registry.registered_ops.erase(Key(type));
        throw;
    }
    registry.current_op_type = code;
    std::memcpy(spec.name, stored.name, sizeof(spec.name));
    return type;
}

_qnd_custom_op_type_spec GetGraphOpSpec(_qnd_op_type type)
{
    {
        Registry& registry = GetRegistry();
        std::shared_lock lock(registry.mutex);
        auto found = registry.registered_ops.find(Key(type));
        if (found != registry.registered_ops.end())
            return found->second;
    }
    throw Exception(QND_ERROR_BAD_PARAMETER) << "Graph operation is not registered: " << type;
}

bool IsRegisteredGraphOp(_qnd_op_type type)
{
    Registry& registry = GetRegistry();
    std::shared_lock lock(registry.mutex);
    return registry.registered_ops.count(Key(type)) != 0;
}

} // namespace QND
