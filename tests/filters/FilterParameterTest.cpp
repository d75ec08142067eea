// Typed filter parameters: the 24 alternatives, type checks, clamping of
// ranged values, byte sizes and data pointers, and change notification.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include <engine/FilterParameter.h>
#include <engine/Image.h>
#include <interface/Exception.h>

#include <Ferrow.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using fwx::FilterParameter;
using fwx::ParameterValue;

// A parameter with a subscriber that counts its calls.
struct Counted {
    // The object must stay where it was built: the callback captures this, so a moved or copied
    // Counted would go on counting at the old address.
    explicit Counted(std::shared_ptr<FilterParameter> p) : parameter(std::move(p))
    {
        // Members are set up before this body runs, so parameter already holds the pointer moved
        // out of p, and calls is 0 before any callback can fire. On destruction subscription goes
        // before parameter, the reverse of their declaration.
        subscription = fwx::Subscription::Subscribe(parameter, [this] { ++calls; });
    }
    std::shared_ptr<FilterParameter> parameter;
    fwx::Subscription subscription;
    int calls = 0;
};

// An Object whose kind is not an image, for the cases where a handle is held but GetImage must
// give null.
struct FakeFilter : fwx::Object {
    FakeFilter() : Object(Kind::Filter) {}
};

TEST(FerrowParameterValue, AlternativesNumbersSizesAndKernelNames)
{
    // The variable gives the null pointer the type Object*, so the row built from it holds the
    // handle alternative.
    fwx::Object* handle = nullptr;
    // Each row gives a value, its expected type number and its size in bytes. Vectors are packed,
    // so float3 takes 12 bytes and not 16. Numeric lists count their elements: FloatList(5) is 5 *
    // 4 = 20. Handles count as 8-byte pointers, so ObjectList(3) is 24. A string is 8 whatever its
    // length, as the one of 1000 characters shows.
    const struct {
        ParameterValue value;
        uint32_t type;
        uint64_t size;
    } cases[] = {
        {1.0f, 0, 4},
        {fwx::float2{}, 1, 8},
        {fwx::float3{}, 2, 12},
        {fwx::float4{}, 3, 16},
        {fwx::float8{}, 4, 32},
        {fwx::float16{}, 5, 64},
        {1u, 6, 4},
        {fwx::uint2{}, 7, 8},
        {fwx::uint3{}, 8, 12},
        {fwx::uint4{}, 9, 16},
        {fwx::uint8{}, 10, 32},
        {fwx::uint16{}, 11, 64},
        {1, 12, 4},
        {fwx::int2{}, 13, 8},
        {fwx::int3{}, 14, 12},
        {fwx::int4{}, 15, 16},
        {fwx::int8{}, 16, 32},
        {fwx::int16{}, 17, 64},
        {handle, 18, 8},
        {std::string(1000, 't'), 19, 8},
        {fwx::FloatList(5), 20, 20},
        {fwx::UintList(2), 21, 8},
        {fwx::IntList(3), 22, 12},
        {fwx::ObjectList(3), 23, 24},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.Type(), c.type);
        EXPECT_EQ(FilterParameter::GetSize(c.value), c.size) << c.type;
    }
    // The name table is indexed by the same type numbers as the rows above.
    EXPECT_STREQ(fwx::ParametersValueTypeNames[0], "float");
    EXPECT_STREQ(fwx::ParametersValueTypeNames[6], "uint");
    EXPECT_STREQ(fwx::ParametersValueTypeNames[17], "int16");
    EXPECT_STREQ(fwx::ParametersValueTypeNames[18], "srcBufferType");

    // A default-constructed value holds no alternative, and its type number is the largest
    // uint32_t. GetSize raises on it rather than returning 0.
    const ParameterValue empty;
    EXPECT_EQ(empty.Type(), 4294967295u);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER_TYPE, [&] { FilterParameter::GetSize(empty); }),
              "Unexpected parameter type: 4294967295");
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { fwx::GetValue<float>(empty); }),
              "Parameter was not set, or type mismatch");
    // An empty value and a wrong alternative give the same message. Nothing is converted either: a
    // float4 can't be read as a float3.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { fwx::GetValue<fwx::float3>(fwx::float4{}); }),
              "Parameter was not set, or type mismatch");
    EXPECT_EQ(fwx::GetValue<std::string>("text"), "text");
}

TEST(FerrowFilterParameter, RejectsAnotherAlternativeAndKeepsTheValue)
{
    Counted p(std::make_shared<FilterParameter>("gamma", 2.2f, "the gamma"));
    EXPECT_EQ(p.parameter->type, 0u);
    EXPECT_EQ(p.parameter->size, 4u);
    EXPECT_EQ(p.parameter->name, "gamma");
    EXPECT_STREQ(p.parameter->description, "the gamma");
    // The alternative is fixed when the parameter is built. Neither another number type, nor a
    // wider vector, nor an empty value can replace the float.
    const std::pair<ParameterValue, const char*> wrong[] = {
        {1u, "Parameter type mismatch (expected 0, actual 6)"},
        {fwx::float3{}, "Parameter type mismatch (expected 0, actual 2)"},
        {ParameterValue(), "Parameter type mismatch (expected 0, actual 4294967295)"},
    };
    for (const auto& [value, message] : wrong)
        EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER_TYPE, [&] { p.parameter->SetValue(value); }), message);
    EXPECT_EQ(p.parameter->GetValue<float>(), 2.2f);
    EXPECT_EQ(p.calls, 0);
}

TEST(FerrowFilterParameter, SameValueNotifiesNobodyExceptForHandles)
{
    // Without a range, SetValue compares the new value with the stored one and stays silent when
    // they are equal.
    Counted number(std::make_shared<FilterParameter>("n", 0.5f, ""));
    number.parameter->SetValue(0.5f);
    EXPECT_EQ(number.calls, 0);
    number.parameter->SetValue(0.75f);
    EXPECT_EQ(number.calls, 1);

    // Lists are compared by content, since the two {1, 2} lists are separate objects. A list of
    // another length is still the same alternative, so it is accepted and counts as a change.
    Counted list(std::make_shared<FilterParameter>("l", fwx::FloatList{1, 2}, ""));
    list.parameter->SetValue(fwx::FloatList{1, 2});
    EXPECT_EQ(list.calls, 0);
    list.parameter->SetValue(fwx::FloatList{1, 2, 3});
    EXPECT_EQ(list.calls, 1);

    Counted text(std::make_shared<FilterParameter>("t", "abc", ""));
    text.parameter->SetValue("abc");
    EXPECT_EQ(text.calls, 0);

    const fwx_image_desc desc = {{4}, {4}, 1, 0, 0, 4, FWX_COMPONENT_TYPE_UINT8};
    fwx::Image image(nullptr, &desc);
    fwx::Object* object = &image;
    // An equal pointer doesn't show whether the object behind it has changed, so setting the same
    // handle notifies each time.
    Counted handle(std::make_shared<FilterParameter>("img", object, ""));
    handle.parameter->SetValue(object);
    handle.parameter->SetValue(object);
    EXPECT_EQ(handle.calls, 2);
    // A list of objects follows the rule for handles, not the one for number lists.
    Counted handles(std::make_shared<FilterParameter>("imgs", fwx::ObjectList{object}, ""));
    handles.parameter->SetValue(fwx::ObjectList{object});
    EXPECT_EQ(handles.calls, 1);
}

TEST(FerrowFilterParameter, RangedValuesAreClampedAndAlwaysNotify)
{
    // With a range, the arguments are name, value, minimum, maximum and description.
    Counted p(std::make_shared<FilterParameter>("k", 0.5f, 0.0f, 1.0f, ""));
    EXPECT_EQ(p.parameter->hasRange, 1u);
    p.parameter->SetValue(1.5f);
    EXPECT_EQ(p.parameter->GetValue<float>(), 1.0f);
    EXPECT_EQ(p.calls, 1);
    // 1.5 differs from the stored 1: clamped again, and notified again.
    p.parameter->SetValue(1.5f);
    EXPECT_EQ(p.parameter->GetValue<float>(), 1.0f);
    EXPECT_EQ(p.calls, 2);
    p.parameter->SetValue(-3.0f);
    EXPECT_EQ(p.parameter->GetValue<float>(), 0.0f);

    // No clamp holds NaN (every comparison with it is false) nor gives the
    // infinities a meaning: they are refused, by name and value, and the
    // parameter keeps its value and tells nobody.
    const std::pair<float, const char*> notFinite[] = {
        {NAN, "Unexpected value of parameter k: nan"},
        {INFINITY, "Unexpected value of parameter k: inf"},
        {-INFINITY, "Unexpected value of parameter k: -inf"},
    };
    for (const auto& [value, message] : notFinite)
        EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { p.parameter->SetValue(value); }), message);
    // Still 0 from clamping -3, with three calls from the three accepted sets: 1.5, 1.5 and -3.
    EXPECT_EQ(p.parameter->GetValue<float>(), 0.0f);
    EXPECT_EQ(p.calls, 3);
    // An element of a vector or a list is named by its index.
    auto matrix = std::make_shared<FilterParameter>("m", fwx::float16{}, "");
    fwx::float16 bad{};
    bad[7] = NAN;
    // This parameter has no range, so the refusal of NaN doesn't depend on clamping.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { matrix->SetValue(bad); }),
              "Unexpected value of parameter m[7]: nan");
    auto list = std::make_shared<FilterParameter>("w", fwx::FloatList{1.0f}, "");
    // One bad element refuses the whole list: the finite 1.0 in front of it isn't stored on its
    // own.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { list->SetValue(fwx::FloatList{1.0f, -INFINITY}); }),
              "Unexpected value of parameter w[1]: -inf");
    EXPECT_EQ(list->GetValue<fwx::FloatList>(), fwx::FloatList{1.0f});

    // min above max: every value becomes min.
    auto inverted = std::make_shared<FilterParameter>("u", 5u, 10u, 2u, "");
    // The lower bound wins: 100 comes out as 10, not as the upper bound 2.
    for (uint32_t v : {0u, 6u, 100u}) {
        inverted->SetValue(v);
        EXPECT_EQ(inverted->GetValue<uint32_t>(), 10u) << v;
    }

    // Vectors component by component, as unsigned.
    auto vector = std::make_shared<FilterParameter>("v", fwx::uint2{1, 1}, fwx::uint2{0, 5}, fwx::uint2{3, 8}, "");
    // Each component has its own bounds: 9 in 0..3 becomes 3, and 2 in 5..8 becomes 5.
    vector->SetValue(fwx::uint2{9, 2});
    EXPECT_EQ(vector->GetValue<fwx::uint2>(), (fwx::uint2{3, 5}));
    // Signed compared as signed.
    auto signedValue = std::make_shared<FilterParameter>("s", 0, -4, 4, "");
    // Read as unsigned, -9 would be 4294967287 and compare above 4 instead of below -4.
    signedValue->SetValue(-9);
    EXPECT_EQ(signedValue->GetValue<int32_t>(), -4);

    // A bound of another alternative cannot clamp.
    auto mixed = std::make_shared<FilterParameter>("m", 0.5f, 0u, 1u, "");
    // Building the parameter with uint bounds on a float succeeds; the mismatch shows only when a
    // value is set. The stored 0.5 survives, although 0.7 lies between 0 and 1.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { mixed->SetValue(0.7f); }),
              "Parameter was not set, or type mismatch");
    EXPECT_EQ(mixed->GetValue<float>(), 0.5f);
}

TEST(FerrowFilterParameter, RangedListsClampElementByElement)
{
    // The value may be shorter than its bounds: one element here against three.
    auto p = std::make_shared<FilterParameter>("w", fwx::FloatList{0.5f}, fwx::FloatList{0, 0, 0},
                                               fwx::FloatList{1, 2, 3}, "");
    // 5 is cut to 1, -1 is raised to 0, and 2.5 stays because the third maximum is 3.
    p->SetValue(fwx::FloatList{5, -1, 2.5f});
    EXPECT_EQ(p->GetValue<fwx::FloatList>(), (fwx::FloatList{1, 0, 2.5f}));
    p->SetValue(fwx::FloatList{});
    EXPECT_TRUE(p->GetValue<fwx::FloatList>().empty());
    // Elements beyond the bounds' length are not read past them.
    p->SetValue(fwx::FloatList{9, 9, 9, 9, 9});
    EXPECT_EQ(p->GetValue<fwx::FloatList>(), (fwx::FloatList{1, 2, 3, 9, 9}));
    // Texts have no range.
    auto text = std::make_shared<FilterParameter>("t", "a", "a", "b", "");
    text->SetValue("zzz");
    EXPECT_EQ(text->GetValue<std::string>(), "zzz");
}

TEST(FerrowFilterParameter, DataPointers)
{
    FilterParameter number("n", 0.25f, "");
    // An assertion rather than an expectation, so that a null pointer ends the test before the
    // next line reads through it.
    ASSERT_NE(number.GetDataPtr(), nullptr);
    EXPECT_EQ(*static_cast<const float*>(number.GetDataPtr()), 0.25f);

    FilterParameter text("t", "abc", "");
    // For a text the pointer leads to the terminated characters, not to the string object.
    EXPECT_STREQ(static_cast<const char*>(text.GetDataPtr()), "abc");

    FilterParameter list("l", fwx::FloatList{1, 2, 3}, "");
    // For a number list it leads to the first element, ready to be read as a plain array.
    EXPECT_EQ(list.GetDataPtr(), list.Value().Get<fwx::FloatList>()->data());

    FakeFilter filter;
    FilterParameter handles("h", fwx::ObjectList{&filter}, "");
    // For a list of objects it leads to the list itself and not to its elements, so a caller must
    // check the type before casting.
    EXPECT_EQ(handles.GetDataPtr(), handles.Value().Get<fwx::ObjectList>());

    FilterParameter handle("o", static_cast<fwx::Object*>(&filter), "");
    // For a handle it is the address of the stored pointer, so reaching the object takes one more
    // dereference.
    EXPECT_EQ(*static_cast<fwx::Object* const*>(handle.GetDataPtr()), &filter);

    // A parameter can be built from an empty value and then reports size 0, whereas GetSize raises
    // on the same value. Asking for its data raises too.
    FilterParameter empty("e", ParameterValue(), "");
    EXPECT_EQ(empty.type, 4294967295u);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER_TYPE, [&] { empty.GetDataPtr(); }),
              "Unexpected parameter type: 4294967295");
}

TEST(FerrowFilterParameter, ImagesAndObjects)
{
    const fwx_image_desc desc = {{4}, {4}, 1, 0, 0, 4, FWX_COMPONENT_TYPE_UINT8};
    fwx::Image image(nullptr, &desc);
    FakeFilter filter;
    FilterParameter holdsImage("a", static_cast<fwx::Object*>(&image), "");
    EXPECT_EQ(holdsImage.GetImage(), &image);
    EXPECT_EQ(holdsImage.GetObj(), &image);
    FilterParameter holdsFilter("b", static_cast<fwx::Object*>(&filter), "");
    EXPECT_EQ(holdsFilter.GetImage(), nullptr);
    EXPECT_EQ(holdsFilter.GetObj(), &filter);
    // A null handle is a legal value, but through these two getters it looks the same as a
    // parameter that holds no handle.
    FilterParameter holdsNull("c", static_cast<fwx::Object*>(nullptr), "");
    EXPECT_EQ(holdsNull.GetImage(), nullptr);
    EXPECT_EQ(holdsNull.GetObj(), nullptr);
    FilterParameter number("d", 1.0f, "");
    // Unlike GetValue, these getters answer a wrong alternative with null and don't raise.
    EXPECT_EQ(number.GetObj(), nullptr);
    EXPECT_EQ(number.GetImage(), nullptr);
}

TEST(FerrowFilterParameter, SubscriberSlots)
{
    auto p = std::make_shared<FilterParameter>("n", 0.0f, "");
    std::vector<int> order;
    std::vector<fwx::Subscription> subscriptions;
    for (int i = 0; i < 3; ++i)
        subscriptions.push_back(fwx::Subscription::Subscribe(p, [&order, i] { order.push_back(i); }));
    // Unsubscribing empties slot 1 without shifting the others, so slots 0 and 2 still run in
    // order.
    p->Unsubscribe(subscriptions[1].Index());
    p->SetValue(1.0f);
    EXPECT_EQ(order, (std::vector<int>{0, 2}));
    auto fourth = fwx::Subscription::Subscribe(p, [] {});
    // The freed slot 1 isn't reused. subscriptions[1] still carries that index, and reuse would
    // tie two subscriptions to one slot.
    EXPECT_EQ(fourth.Index(), 3u);

    // A subscription that goes empties its slot; the others stay.
    order.clear();
    // Erasing the first element moves the later ones down the vector, so a moved Subscription must
    // keep its slot: 2 is still called afterwards.
    subscriptions.erase(subscriptions.begin());
    p->SetValue(2.0f);
    EXPECT_EQ(order, (std::vector<int>{2}));
    EXPECT_EQ(p->SubscriberSlots(), 4u);
}

TEST(FerrowFilterParameter, CallbacksMaySubscribeOrLeaveWhileNotified)
{
    auto p = std::make_shared<FilterParameter>("n", 0.0f, "");
    int late = 0;
    std::vector<fwx::Subscription> added;
    // Declared before the lambda that reads its index, and assigned before the first notification.
    fwx::Subscription self;
    // Adds a subscriber (called in the same pass) and empties its own slot.
    self = fwx::Subscription::Subscribe(p, [&] {
        // The slots grow from 1 to 21 during the notification, so the notifying loop can't rely on
        // a count or a position taken before the call.
        for (int i = 0; i < 20; ++i)
            added.push_back(fwx::Subscription::Subscribe(p, [&late] { ++late; }));
        // The slot is emptied while the callback in it is still running.
        p->Unsubscribe(self.Index());
    });
    p->SetValue(1.0f);
    EXPECT_EQ(late, 20);
    p->SetValue(2.0f);
    // Had the first callback stayed, it would have added 20 more subscribers in this pass, and
    // late would be 60.
    EXPECT_EQ(late, 40);
}

TEST(FerrowFilterParameter, AThrowingCallbackStopsTheNotificationAfterTheValueIsStored)
{
    auto p = std::make_shared<FilterParameter>("n", 0.0f, "");
    int after = 0;
    auto first = fwx::Subscription::Subscribe(p, [] { FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "callback failed"); });
    auto second = fwx::Subscription::Subscribe(p, [&after] { ++after; });
    // The exception leaves through SetValue to its caller and skips the slots that come after.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { p->SetValue(3.0f); }), "callback failed");
    // The value isn't rolled back. Setting 3.0 again would be an equal value and notify nobody, so
    // the second subscriber would still not hear of it.
    EXPECT_EQ(p->GetValue<float>(), 3.0f);
    EXPECT_EQ(after, 0);
}

} // namespace
