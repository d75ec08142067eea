// Typed properties and property sets: adding, reading, writing, replacing,
// cloning and dirty flags, with the exact error texts.
#include <ObrinSG.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using ObrinSG::IProperty;
using ObrinSG::Property;
using ObrinSG::TypeIdOf;

// The outcome of a case's act step. None means no known error was recognised; the others stand for
// the three ObrinSG exception types that Classify tells apart.
enum class Err { None, NotFound, TypeMismatch, KeyExists };

constexpr uint32_t kFloatKey = 1;     // float 2.5, not replaceable
constexpr uint32_t kReplaceKey = 2;   // int 7, replaceable
constexpr uint32_t kStringKey = 3;    // std::string "abc"
constexpr uint32_t kAbsentKey = 99;

// Gives each case the same three clean properties. The size checks count from here: 3 means
// nothing was added, 4 means one new key.
void Fill(SGPropertySet& set)
{
    set.AddProperty(kFloatKey, 2.5f);
    set.AddProperty(kReplaceKey, SGInt{7}, true);
    set.AddProperty(kStringKey, std::string("abc"));
}

// One table row. Table runs act on a freshly filled set, then check on the same set even when act
// threw, so a row can prove that a refused call left the set unchanged. A null check is skipped.
struct Case {
    const char* name;
    std::function<void(SGPropertySet&)> act;
    Err expected;
    std::function<void(const SGPropertySet&)> check;
};

const Case kCases[] = {
    {"add on a present key keeps the old property",
     [](SGPropertySet& s) { s.AddProperty(kFloatKey, SGInt{1}); }, Err::KeyExists,
     [](const SGPropertySet& s) {
         EXPECT_EQ(s.GetProperty<float>(kFloatKey), 2.5f);
         // The type id is compared as well as the value, because the refused add offered an int
         // for a key that holds a float.
         EXPECT_EQ(s.GetIProperty(kFloatKey).GetTypeId(), TypeIdOf<float>());
     }},
    {"add of a new key is clean and not replaceable",
     [](SGPropertySet& s) { s.AddProperty(10u, Kaltor::float3(1, 2, 3)); }, Err::None,
     [](const SGPropertySet& s) {
         EXPECT_EQ(s.GetProperty<Kaltor::float3>(10u), Kaltor::float3(1, 2, 3));
         EXPECT_FALSE(s.GetIProperty(10u).IsDirty());
         EXPECT_FALSE(s.GetIProperty(10u).replaceable);
         EXPECT_EQ(s.Size(), 4u);
     }},
    {"get of an absent key", [](SGPropertySet& s) { (void)s.GetProperty<float>(kAbsentKey); }, Err::NotFound,
     nullptr},
    {"get with another type", [](SGPropertySet& s) { (void)s.GetProperty<SGInt>(kFloatKey); }, Err::TypeMismatch,
     nullptr},
    {"set of an absent key adds nothing", [](SGPropertySet& s) { s.SetProperty(kAbsentKey, 1.0f); }, Err::NotFound,
     [](const SGPropertySet& s) {
         EXPECT_FALSE(s.HasProperty(kAbsentKey));
         // Still the three from Fill: a failed set must not leave an entry behind under the absent
         // key.
         EXPECT_EQ(s.Size(), 3u);
     }},
    {"set of the same type stores and marks dirty", [](SGPropertySet& s) { s.SetProperty(kFloatKey, 4.0f); },
     Err::None,
     [](const SGPropertySet& s) {
         EXPECT_EQ(s.GetProperty<float>(kFloatKey), 4.0f);
         EXPECT_TRUE(s.GetIProperty(kFloatKey).IsDirty());
     }},
    {"set of an equal value still marks dirty", [](SGPropertySet& s) { s.SetProperty(kFloatKey, 2.5f); },
     Err::None, [](const SGPropertySet& s) { EXPECT_TRUE(s.GetIProperty(kFloatKey).IsDirty()); }},
    {"set of another type on a fixed property changes nothing",
     [](SGPropertySet& s) { s.SetProperty(kFloatKey, SGInt{3}); }, Err::TypeMismatch,
     [](const SGPropertySet& s) {
         EXPECT_EQ(s.GetProperty<float>(kFloatKey), 2.5f);
         // A refused set has to fail before it touches the flag, otherwise an unchanged property
         // would look modified.
         EXPECT_FALSE(s.GetIProperty(kFloatKey).IsDirty());
     }},
    {"set of a double on a float property is refused",
     [](SGPropertySet& s) { s.SetProperty(kFloatKey, 1.0); },
     Err::TypeMismatch, [](const SGPropertySet& s) { EXPECT_EQ(s.GetProperty<float>(kFloatKey), 2.5f); }},
    {"replaceable property takes another type, then a third",
     [](SGPropertySet& s) {
         s.SetProperty(kReplaceKey, 1.5f);
         // Taken after the first replacement and not used after the second: the string cannot live
         // in the float's Property object, so the reference must not be relied on past that call.
         const IProperty& p = s.GetIProperty(kReplaceKey);
         EXPECT_EQ(p.GetTypeId(), TypeIdOf<float>());
         // A change of type yields a clean property, whereas a store of the same type marks it
         // dirty.
         EXPECT_FALSE(p.IsDirty());
         // The mark has to carry over to the new property, or the string set below would be
         // refused as a type mismatch.
         EXPECT_TRUE(p.replaceable);
         EXPECT_EQ(s.GetProperty<float>(kReplaceKey), 1.5f);
         s.SetProperty(kReplaceKey, std::string("x"));
     },
     Err::None,
     [](const SGPropertySet& s) {
         EXPECT_EQ(s.GetProperty<std::string>(kReplaceKey), "x");
         EXPECT_EQ(s.GetIProperty(kReplaceKey).GetTypeId(), TypeIdOf<std::string>());
         EXPECT_FALSE(s.GetIProperty(kReplaceKey).IsDirty());
     }},
    {"replaceable property with its own type is a plain store",
     [](SGPropertySet& s) { s.SetProperty(kReplaceKey, SGInt{9}); }, Err::None,
     [](const SGPropertySet& s) {
         EXPECT_EQ(s.GetProperty<SGInt>(kReplaceKey), 9);
         EXPECT_TRUE(s.GetIProperty(kReplaceKey).IsDirty());
     }},
    {"text is moved in by reference set",
     [](SGPropertySet& s) {
         std::string v = "a long text that does not fit the small-string buffer";
         s.SetProperty(kStringKey, v);
         // Had the set moved from v, the text would have gone into the property and this
         // comparison would fail.
         EXPECT_EQ(v, "a long text that does not fit the small-string buffer");  // lvalue copied
     },
     Err::None,
     [](const SGPropertySet& s) {
         EXPECT_EQ(s.GetProperty<std::string>(kStringKey), "a long text that does not fit the small-string buffer");
     }},
    {"value modified in place through the reference",
     [](SGPropertySet& s) { s.GetProperty<std::string>(kStringKey) += "d"; }, Err::None,
     [](const SGPropertySet& s) {
         EXPECT_EQ(s.GetProperty<std::string>(kStringKey), "abcd");
         // Writing through the reference bypasses SetProperty, so nothing sets the flag. Code that
         // edits in place and depends on the flag has to call SetDirty itself.
         EXPECT_FALSE(s.GetIProperty(kStringKey).IsDirty());
     }},
    {"dirty flag set and cleared",
     [](SGPropertySet& s) {
         s.GetIProperty(kStringKey).SetDirty();
         EXPECT_TRUE(s.GetIProperty(kStringKey).IsDirty());
         // The store marks the float dirty first, so that ClearDirty has something to clear.
         s.SetProperty(kFloatKey, 1.0f);
         s.GetIProperty(kFloatKey).ClearDirty();
     },
     Err::None,
     [](const SGPropertySet& s) {
         EXPECT_TRUE(s.GetIProperty(kStringKey).IsDirty());
         EXPECT_FALSE(s.GetIProperty(kFloatKey).IsDirty());
     }},
    {"clone copies value, dirty flag and type id but never replaceable",
     [](SGPropertySet& s) {
         // Same type, so this is a plain store: the source is now both dirty and replaceable,
         // which makes the clone's differing flags below meaningful.
         s.SetProperty(kReplaceKey, SGInt{5});  // dirty
         std::unique_ptr<IProperty> c = s.GetIProperty(kReplaceKey).Clone();
         EXPECT_TRUE(c->IsDirty());
         EXPECT_FALSE(c->replaceable);
         EXPECT_EQ(c->GetTypeId(), TypeIdOf<SGInt>());
         // static_cast makes no check at run time; the type id compared just before is what shows
         // that the cast fits.
         EXPECT_EQ(static_cast<Property<SGInt>&>(*c).value, 5);
         std::unique_ptr<IProperty> clean = s.GetIProperty(kStringKey).Clone();
         EXPECT_FALSE(clean->IsDirty());
         EXPECT_EQ(static_cast<Property<std::string>&>(*clean).value, "abc");
         s.AddProperty(20u, SGInt{0});
         // Ownership of the clone passes to the set and c is empty afterwards, so every check made
         // through c comes before this.
         s.InsertProperty(21u, std::move(c));
     },
     Err::None,
     [](const SGPropertySet& s) {
         EXPECT_EQ(s.GetProperty<SGInt>(21u), 5);
         EXPECT_FALSE(s.GetIProperty(21u).replaceable);
     }},
    {"insert of a clone on a present key", [](SGPropertySet& s) {
         s.InsertProperty(kFloatKey, s.GetIProperty(kStringKey).Clone());
     },
     Err::KeyExists, [](const SGPropertySet& s) { EXPECT_EQ(s.GetProperty<float>(kFloatKey), 2.5f); }},
};

// Decides by the dynamic type and hands back the message separately, so Table checks the two
// independently. An exception of another type gives None, with its text still filled in.
Err Classify(const std::exception& e, std::string& text)
{
    // Copied into the caller's string because the exception is gone once the catch block ends, and
    // the text is compared after that.
    text = e.what();
    if (dynamic_cast<const ObrinSG::property_not_found_error*>(&e)) return Err::NotFound;
    if (dynamic_cast<const ObrinSG::property_type_error*>(&e)) return Err::TypeMismatch;
    if (dynamic_cast<const ObrinSG::property_key_exists_error*>(&e)) return Err::KeyExists;
    return Err::None;
}

// There is no default label, so a compiler that warns about unhandled enumerators can point out a
// value added to Err without a text here.
const char* ExpectedText(Err e)
{
    switch (e) {
    case Err::NotFound: return "Property not found";
    case Err::TypeMismatch: return "Property type does not match";
    case Err::KeyExists: return "Property key already exists";
    case Err::None: break;
    }
    return "";
}

TEST(PropertySet, Table)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new set for each row keeps rows independent: their order does not matter and a failing
        // one cannot disturb the next.
        SGPropertySet set;
        Fill(set);
        Err got = Err::None;
        std::string text;
        try {
            c.act(set);
        } catch (const std::exception& e) {
            got = Classify(e, text);
            // Classify returns None for a foreign exception, which equals the expected value of
            // the rows that should succeed, so it is reported explicitly.
            if (got == Err::None) ADD_FAILURE() << "unexpected exception: " << e.what();
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(text, ExpectedText(c.expected));
        if (c.check) c.check(set);
    }
}

TEST(PropertySet, CloneOfSharedArraySharesIt)
{
    // Declared outside the block so that it outlives every owner. A weak_ptr does not add to the
    // use count, so it can observe the release.
    std::weak_ptr<unsigned char[]> watch;
    {
        SGPropertySet set;
        SGByteArray bytes(new unsigned char[64]());
        watch = bytes;
        // Moved rather than copied, so the local variable stops being an owner; otherwise the
        // count below would be 3.
        set.AddProperty(1u, std::move(bytes));
        std::unique_ptr<IProperty> clone = set.GetIProperty(1u).Clone();
        EXPECT_EQ(static_cast<Property<SGByteArray>&>(*clone).value.get(), set.GetProperty<SGByteArray>(1u).get());
        // One owner is the set's property and the other is the clone. A deep copy of the array
        // would leave the count at 1.
        EXPECT_EQ(watch.use_count(), 2);
        {
            SGPropertySet other;
            // The inner set now owns the clone and destroys it at the end of its block, taking the
            // count from 2 to 1.
            other.InsertProperty(1u, std::move(clone));
        }
        EXPECT_FALSE(watch.expired());  // the first holder still has it
    }
    EXPECT_TRUE(watch.expired());
}

TEST(PropertySet, SharedPointerSetReleasesPreviousTarget)
{
    SGPropertySet set;
    auto first = std::make_shared<float[]>(4);
    std::weak_ptr<float[]> watch = first;
    // The move leaves the property as the only owner of the 4-float array, so the array's lifetime
    // depends on the property alone.
    set.AddProperty(1u, std::move(first));
    // Both arrays have the same pointer type, so this is a store into the existing property, and
    // assigning the 8-float array drops the last reference to the old one.
    set.SetProperty(1u, std::make_shared<float[]>(8));
    EXPECT_TRUE(watch.expired());
}

// A value whose construction from another value fails, standing in for an
// allocation failure while a property is replaced.
struct FailingValue {
    // Has to be spelled out, since declaring the copy and move constructors suppresses the
    // implicit default constructor, which the test needs to create its value.
    FailingValue() = default;
    FailingValue(const FailingValue&) { throw std::bad_alloc(); }
    // Throws like the copy constructor, so building the new property fails whether the value is
    // copied or moved into it.
    FailingValue(FailingValue&&) { throw std::bad_alloc(); }
    FailingValue& operator=(const FailingValue&) = default;
    FailingValue& operator=(FailingValue&&) = default;
};

TEST(PropertySet, FailedReplacementKeepsOldProperty)
{
    SGPropertySet set;
    // Added as replaceable, so the set below gets as far as building a new property instead of
    // being refused for its type.
    set.AddProperty(1u, 3.0f, true);
    FailingValue v;
    // The new property has to be complete before the old one is given up; dropping the old one
    // first would lose the key when construction throws.
    EXPECT_THROW(set.SetProperty(1u, v), std::bad_alloc);
    EXPECT_EQ(set.GetProperty<float>(1u), 3.0f);
    EXPECT_TRUE(set.GetIProperty(1u).replaceable);
    EXPECT_EQ(set.Size(), 1u);
}

TEST(PropertySet, GetTypeSizeOfValueTypes)
{
    struct Row {
        std::unique_ptr<IProperty> p;
        size_t size;
    };
    // The value type is deduced from the argument, so a row names its type by passing a value.
    // This is why the node pointer row casts nullptr, which would otherwise deduce std::nullptr_t.
    auto make = [](auto v, size_t size) { return Row{std::make_unique<Property<decltype(v)>>(std::move(v)), size}; };
    // A plain array, because a Row holds a unique_ptr and could not be copied out of an
    // initializer list into a vector. The literal sizes assume 64-bit pointers and a standard
    // library whose std::string takes 32 bytes; float3 counts 16, not 12.
    Row rows[] = {
        make(SGUInt{}, 4), make(SGInt{}, 4), make(SGUInt64{}, 8), make(SGInt64{}, 8), make(float{}, 4),
        make(bool{}, 1), make(Kaltor::float2{}, 8), make(Kaltor::float3{}, 16), make(Kaltor::matrix{}, 64),
        make(std::string{}, 32), make(SGConstPtr{}, 8), make(SGPtr{}, 8), make(static_cast<SGNode*>(nullptr), 8),
        make(SGFloatPtr{}, 8), make(SGIntPtr{}, 8), make(KZR_CAMERA_MODE_PERSPECTIVE, 4),
        make(kzr_image_format{}, 8), make(kzr_image_desc{}, 20), make(kzr_framebuffer_format{}, 8),
        make(kzr_framebuffer_desc{}, 8), make(kzr_buffer_desc{}, 12), make(kzr_ies_image_desc{}, 24),
        make(KZR_MATERIAL_NODE_DIFFUSE, 4), make(KZR_MATERIAL_NODE_OP_ADD, 4), make(KZR_POST_EFFECT_BLOOM, 4),
        make(KZR_COMPOSITE_CONSTANT, 4), make(KZR_GRID_INDICES_TOPOLOGY_I_U64, 4), make(SGByteArray{}, 16),
        make(SGFloatArray{}, 16), make(SGIntArray{}, 16), make(SGRendererHolder{}, 16), make(SGraphPtr{}, 16),
        make(SGImageCachePtr{}, 16), make(SGUIntVector{}, 24), make(SGNodeVector{}, 24), make(SGMatrixVector{}, 24),
        make(SGMaterialNodeTypeSet{}, 48), make(SGNodeList{}, 24), make(SGRendererMap{}, 48),
        // The hash maps and the node set report the size of the table object,
        // whatever the library makes it.
        make(SGNodeSet{}, sizeof(SGNodeSet)),
        make(SGUIntNodeMap{}, sizeof(SGUIntNodeMap)), make(SGIntFloatMap{}, sizeof(SGIntFloatMap)),
        make(SGAovNodeMap{}, sizeof(SGAovNodeMap)),
    };
    // Pins the length of the table, so that dropping or adding a row also requires a deliberate
    // change here.
    EXPECT_EQ(std::size(rows), 43u);
    // Each row is compared only with those before it, so every pair is checked once: 43 rows make
    // 903 id comparisons.
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Rows carry no name, so the index identifies a failure: 9, for example, is the
        // std::string row.
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].p->GetTypeSize(), rows[i].size);
        // Every value type has an id of its own.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(rows[i].p->GetTypeId(), rows[j].p->GetTypeId());
    }
}

} // namespace
