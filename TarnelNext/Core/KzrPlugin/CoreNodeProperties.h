#pragma once

// Writing a core node's property as a core setter does: the value replaces
// the stored one (also one of another type), then the change is announced to
// the scene graph's property listeners.
#include <ObrinSG.h>
#include <SGTypes.h>

#include <utility>

namespace RendererTarnelNext
{
template <class T>
void storeAndNotify(SGNode* node, SGKey key, T value)
{
    SGPropertySet& p = node->properties;
    ObrinSG::IProperty& stored = p.GetIProperty(key);
    if (stored.GetTypeId() != ObrinSG::TypeIdOf<T>())
        stored.replaceable = true;
    p.SetProperty(key, std::move(value));
    node->NotifyPropertyChanged(key, nullptr);
}
} // namespace RendererTarnelNext
