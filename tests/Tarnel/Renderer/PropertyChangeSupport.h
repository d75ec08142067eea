#pragma once

// Helpers of the property-change tests: a value stored and announced the way
// the core's setters do it, engine values read back by key, the change
// flags of the current scene, and the check of a refused change.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/BoundContextSupport.h"
#include "Scene/Scene.h"
#include "Tarnel/Api.h"

namespace tarneltest
{
// Stores a value (adding the key when the node lacks it, as the core's input
// setters do) and announces it.
template <class T>
void storeAndNotify(SGNode* node, SGKey key, const T& value, void* data = nullptr)
{
    SGPropertySet& p = node->properties;
    if (p.HasProperty(key))
        p.SetProperty(key, T(value));
    else
        p.AddProperty(key, T(value));
    node->NotifyPropertyChanged(key, data);
}

// The four lanes of an engine value read by key (zeros for lanes not read).
inline std::array<float, 4> engineValue(Tarnel::Api& api, Tarnel::Node* node, const char* key)
{
    std::array<float, 4> v{};
    api.get(node, key, v.data());
    return v;
}

inline void expectLanes(const std::array<float, 4>& actual, const std::array<float, 4>& expected, float eps = 1e-5f)
{
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], eps) << "lane " << i;
}

// A mirror context with a current scene, whose change flags the tests read.
class SceneContext : public MirrorContext
{
public:
    SceneContext() : scene(create(NodeTypes::Scene)) {}
    uint32_t takeFlags()
    {
        Tarnel::Scene* s = Tarnel::DevApi::getScene(&api());
        const uint32_t flags = s ? s->getDirty() : 0xDEADu;
        if (s)
            s->setDirty(0);
        return flags;
    }
    SGNode* scene;
};

// Runs `change` and expects the core status and message it is refused with.
template <class Change>
void expectRefused(Change&& change, int status, const std::string& message)
{
    try
    {
        change();
        ADD_FAILURE() << "no error, expected \"" << message << "\"";
    }
    catch (const ObException& e)
    {
        EXPECT_EQ(e.GetErrorCode(), status) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
}
} // namespace tarneltest
