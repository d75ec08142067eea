// Post-effect operations: the name-keyed parameters and the post-effect query.
//
// A post effect is born with the parameters of its type and their defaults
// (OutputObjectDefaults.cpp), none of them replaceable. A by-name setter finds the parameter's key
// and hands it to the by-key setter of its value type, which stores through the property set: a
// key the post effect lacks gives "Property not found", a value of another type "Property type
// does not match". The by-name setter then reports any failure with its status and an empty
// message, so the last error never carries the by-key step's text.

#include <cstdint>
#include <cstring>
#include <utility>

#include "InfoQuery.h"
#include "KzrContext.h"
#include "NodeChecks.h"
#include "StartupTables.h"
#include "SetterValues.h"

namespace {

constexpr const char* kPostEffectSource = "Kzr/Kaltor/posteffect";

#define KZR_POST_EFFECT_THROW(code, message, object) \
    throw ObException(kPostEffectSource, __LINE__, (code), (message), (object))

SGNode* RequirePostEffect(const void* handle)
{
    if (!handle)
        KZR_POST_EFFECT_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
    SGNode* node = AsNode(handle);
    if (node->type != NodeTypes::PostEffect)
        KZR_POST_EFFECT_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid argument type", node);
    return node;
}

// The by-key setters: store one value under `key` of the post effect and announce it. Each runs
// its own catch contract, so a refused store leaves its text as the last error and returns its
// status; only the by-name setters call them.
template <class T>
kzr_status SetParameterByKey(KzrContext& context, kzr_post_effect_t effect, kzr_post_effect_info key, T value)
{
    return context.RunOperation([&] {
        return StoreAndNotify(RequirePostEffect(effect), key, std::move(value));
    });
}

kzr_status kzrPostEffectSetParameterByKey1u(KzrContext& context, kzr_post_effect_t effect,
                                            kzr_post_effect_info key, kzr_uint x)
{
    return SetParameterByKey(context, effect, key, SGUInt{x});
}

kzr_status kzrPostEffectSetParameterByKey1f(KzrContext& context, kzr_post_effect_t effect,
                                            kzr_post_effect_info key, kzr_float x)
{
    return SetParameterByKey(context, effect, key, float{x});
}

kzr_status kzrPostEffectSetParameterByKey3f(KzrContext& context, kzr_post_effect_t effect,
                                            kzr_post_effect_info key, kzr_float x, kzr_float y, kzr_float z)
{
    return SetParameterByKey(context, effect, key, Kaltor::float3(x, y, z, 0.0f));
}

kzr_status kzrPostEffectSetParameterByKey4f(KzrContext& context, kzr_post_effect_t effect,
                                            kzr_post_effect_info key, kzr_float x, kzr_float y, kzr_float z,
                                            kzr_float w)
{
    return SetParameterByKey(context, effect, key, Kaltor::float3(x, y, z, w));
}

// The steps every by-name setter shares: check the handle, find the key, run the by-key step and
// turn its failure into this call's failure with an empty message.
template <class ByKey>
kzr_status SetParameterByName(kzr_post_effect_t effect, const char* name, ByKey&& byKey)
{
    RequirePostEffect(effect);
    kzr_post_effect_info key = 0;
    if (!LookUpLowerCase(g_postEffectParameterNames, name, key))
        KZR_POST_EFFECT_THROW(KZR_ERROR_INVALID_PARAMETER, "", nullptr);
    const kzr_status status = byKey(key);
    if (status != KZR_SUCCESS)
        KZR_POST_EFFECT_THROW(status, "", nullptr);
    return KZR_SUCCESS;
}

// True when there is a buffer to write into; a buffer smaller than `needed` fails with an empty
// message.
bool BufferReady(size_t needed, size_t size, const void* data)
{
    if (!data)
        return false;
    if (size < needed)
        KZR_POST_EFFECT_THROW(KZR_ERROR_INVALID_PARAMETER, "", nullptr);
    return true;
}

} // namespace

kzr_status KzrContext::kzrPostEffectSetParameter1u_impl(kzr_post_effect_t effect, const char* name, kzr_uint x)
{
    return RunOperation([&] {
        return SetParameterByName(effect, name, [&](kzr_post_effect_info key) {
            return kzrPostEffectSetParameterByKey1u(*this, effect, key, x);
        });
    });
}

kzr_status KzrContext::kzrPostEffectSetParameter1f_impl(kzr_post_effect_t effect, const char* name, kzr_float x)
{
    return RunOperation([&] {
        return SetParameterByName(effect, name, [&](kzr_post_effect_info key) {
            return kzrPostEffectSetParameterByKey1f(*this, effect, key, x);
        });
    });
}

kzr_status KzrContext::kzrPostEffectSetParameter3f_impl(kzr_post_effect_t effect, const char* name, kzr_float x,
                                                        kzr_float y, kzr_float z)
{
    return RunOperation([&] {
        return SetParameterByName(effect, name, [&](kzr_post_effect_info key) {
            return kzrPostEffectSetParameterByKey3f(*this, effect, key, x, y, z);
        });
    });
}

kzr_status KzrContext::kzrPostEffectSetParameter4f_impl(kzr_post_effect_t effect, const char* name, kzr_float x,
                                                        kzr_float y, kzr_float z, kzr_float w)
{
    return RunOperation([&] {
        return SetParameterByName(effect, name, [&](kzr_post_effect_info key) {
            return kzrPostEffectSetParameterByKey4f(*this, effect, key, x, y, z, w);
        });
    });
}

kzr_status KzrContext::kzrPostEffectGetInfo_impl(kzr_post_effect_t effect, kzr_post_effect_info key, size_t size,
                                                 void* data, size_t* size_ret)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequirePostEffect(effect);
        if (key == KZR_POST_EFFECT_NAME) {
            const SGString& name = node->properties.GetProperty<SGString>(KZR_POST_EFFECT_NAME);
            if (BufferReady(name.size() + 1, size, data))
                std::memcpy(data, name.c_str(), name.size() + 1);
            StoreInfoSize(name.size() + 1, size_ret);
            return KZR_SUCCESS;
        }
        // Any key the node holds has a size, internal ones included; a key it lacks is refused.
        const ObrinSG::IProperty& stored = node->properties.GetIProperty(key);
        const size_t needed = stored.GetTypeSize();
        if (BufferReady(needed, size, data)) {
            if (key == KZR_POST_EFFECT_TYPE) {
                const kzr_post_effect_type type =
                    node->properties.GetProperty<kzr_post_effect_type>(KZR_POST_EFFECT_TYPE);
                std::memcpy(data, &type, sizeof type);
            } else if (!TableHasValue(g_postEffectParameterNames, key) ||
                       !(CopyPropertyValueIf<SGUInt>(stored, data) || CopyPropertyValueIf<float>(stored, data))) {
                // A post effect holds a parameter key only when its type has that parameter.
                KZR_POST_EFFECT_THROW(KZR_ERROR_INTERNAL_ERROR, "wrong parameter", node);
            }
        }
        StoreInfoSize(needed, size_ret);
        return KZR_SUCCESS;
    });
}
