#include "Notify/PointerTranslator.h"

#include <gtest/gtest.h>

using Tarnel::PointerTranslator;

TEST(PointerTranslator, TranslatesRecordedAddressesAndNullsTheRest)
{
    int a = 0, b = 0, c = 0;
    PointerTranslator t;
    t.pushBack(0x1000, &a);
    t.pushBack(0x2000, &b);
    t.pushBack(0x1000, &c); // a later record of the same address wins

    EXPECT_EQ(t.translate(0x1000ull), &c);
    EXPECT_EQ(t.translate(0x2000ull), &b);
    EXPECT_EQ(t.translate(0x3000ull), nullptr); // never recorded
    EXPECT_EQ(t.translate(0ull), nullptr);      // null stays null

    // The typed form reads a stored pointer field as its old address.
    const int* stored = reinterpret_cast<const int*>(uintptr_t{0x2000});
    EXPECT_EQ(t.translate(stored), &b);
    EXPECT_EQ(t.translate(static_cast<const int*>(nullptr)), nullptr);

    t.clear();
    EXPECT_EQ(t.translate(0x1000ull), nullptr);
    EXPECT_EQ(t.translate(0x2000ull), nullptr);
}

TEST(PointerTranslator, NullStaysNullEvenWhenAddressZeroWasRecorded)
{
    int a = 0;
    PointerTranslator t;
    t.pushBack(0, &a);
    EXPECT_EQ(t.translate(0ull), nullptr);
}
