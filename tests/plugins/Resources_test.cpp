/*
 * Checks the lookup functions of two sets of embedded resources, one for content and one for
 * images. A hit returns a data pointer and writes the size; a miss returns null and writes 0.
 */
#include <gtest/gtest.h>

#include "AssetBinaryData.h"
#include "BinaryData.h"

namespace
{
TEST (Resources, LookupMissesGiveNullAndZero)
{
    for (const char* name : { "", "no_such_resource_json", "Presets_index_json", "presets_index.json" })
    {
        // Starts at a value other than 0, so a lookup that left the size untouched would be
        // noticed.
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }
    int size = 123;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (Resources, EveryContentResourceIsFoundByItsName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        // -1 fails the check below unless the lookup writes a size.
        int size = -1;
        const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        EXPECT_NE (data, nullptr) << BinaryData::namedResourceList[i];
        EXPECT_GE (size, 0);
    }
}

TEST (Resources, ImageSetHoldsOnlyTheEmptyPlaceholder)
{
    ASSERT_EQ (AssetBinaryData::namedResourceListSize, 1);
    int size = 99;
    // The lookup name replaces the dot of ".gitkeep" with an underscore. The empty file is found
    // with a valid pointer and size 0, so only the pointer tells it from a miss.
    const char* data = AssetBinaryData::getNamedResource ("_gitkeep", size);
    EXPECT_NE (data, nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_STREQ (AssetBinaryData::getNamedResourceOriginalFilename ("_gitkeep"), ".gitkeep");
    EXPECT_EQ (AssetBinaryData::getNamedResourceOriginalFilename ("gitkeep"), nullptr);
    EXPECT_EQ (AssetBinaryData::getNamedResource ("gitkeep", size), nullptr);
    EXPECT_EQ (size, 0);
}
} // namespace
