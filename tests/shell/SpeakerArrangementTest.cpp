// Speaker-arrangement records: sizing, freeing, copying, and running out of memory.
#include "tests/shell/ProbeEffect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kestrune::test {
namespace {

// An allocator that returns null for any size; installing it in PluginEffectExt::arrangementMemory
// makes the next arrangement allocation fail.
void* noMemory(std::size_t) {
    return nullptr;
}

// Every test starts with both record pointers null. TearDown first puts back the allocator
// captured when the fixture was built, so a test that installed noMemory leaves the next test
// unaffected, and then frees whatever both pointers still hold; freeArrangement also accepts a
// pointer that is already null.
class SpeakerArrangements : public ::testing::Test {
protected:
    void TearDown() override {
        PluginEffectExt::arrangementMemory = savedMemory;
        effect.freeArrangement(&arrangement);
        effect.freeArrangement(&copy);
    }
    ProbeEffect effect;
    VstSpeakerArrangement* arrangement = nullptr;
    VstSpeakerArrangement* copy = nullptr;
    // Read when the fixture object is built, before any test body can change the hook.
    void* (*savedMemory)(std::size_t) = PluginEffectExt::arrangementMemory;
};

TEST_F(SpeakerArrangements, AllocationIsZeroedAndCarriesTheChannelCount) {
    // The size is an 8-byte header plus 112 bytes per speaker: for 2 channels, 8 + 2 × 112 = 232
    // bytes.
    EXPECT_EQ(arrangementBytes(2), 8u + 2u * 112u);
    ASSERT_TRUE(effect.allocArrangement(&arrangement, 2));
    ASSERT_NE(arrangement, nullptr);
    EXPECT_EQ(arrangement->numChannels, 2);
    EXPECT_EQ(arrangement->type, 0);
    // Checking the speaker entries byte by byte covers padding and unused fields as well as the
    // named ones.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&arrangement->speakers[0]);
    for (std::size_t i = 0; i < 2 * sizeof(VstSpeakerProperties); ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST_F(SpeakerArrangements, AllocationReplacesTheOldRecord) {
    ASSERT_TRUE(effect.allocArrangement(&arrangement, 1));
    // Allocating onto a pointer that already holds a record replaces that record; the fixture
    // frees only the one the pointer holds at the end.
    ASSERT_TRUE(effect.allocArrangement(&arrangement, 6));
    EXPECT_EQ(arrangement->numChannels, 6);
}

TEST_F(SpeakerArrangements, WithoutMemoryTheOldRecordIsFreedAndThePointerLeftNull) {
    ASSERT_TRUE(effect.allocArrangement(&arrangement, 2));
    PluginEffectExt::arrangementMemory = noMemory;
    // A failed allocation still frees the old record and nulls the pointer, so the caller is never
    // left holding the stale 2-channel record.
    EXPECT_FALSE(effect.allocArrangement(&arrangement, 2));
    EXPECT_EQ(arrangement, nullptr);
}

TEST_F(SpeakerArrangements, NegativeChannelCountsAreRefused) {
    EXPECT_FALSE(effect.allocArrangement(&arrangement, -3));
    EXPECT_EQ(arrangement, nullptr);
    // A null address for the pointer itself is refused rather than written through.
    EXPECT_FALSE(effect.allocArrangement(nullptr, 2));
}

TEST_F(SpeakerArrangements, FreeSetsThePointerToNull) {
    ASSERT_TRUE(effect.allocArrangement(&arrangement, 2));
    EXPECT_TRUE(effect.freeArrangement(&arrangement));
    EXPECT_EQ(arrangement, nullptr);
    // Freeing a pointer that is already null still reports success.
    EXPECT_TRUE(effect.freeArrangement(&arrangement));
}

TEST_F(SpeakerArrangements, SpeakerEntriesCopyEveryField) {
    VstSpeakerProperties from{};
    from.azimuth = 0.5f;
    from.elevation = -0.25f;
    from.radius = 2.0f;
    // Every field gets a distinct non-zero value and the future bytes are filled with 0x5A, so the
    // memcmp over the whole struct catches any field the copy skips.
    from.reserved = 3.0f;
    std::strcpy(from.name, "Left");
    from.type = 1;
    std::memset(from.future, 0x5A, sizeof from.future);
    VstSpeakerProperties to{};
    ASSERT_TRUE(effect.copySpeakerEntry(&to, &from));
    EXPECT_EQ(std::memcmp(&to, &from, sizeof to), 0);
    EXPECT_FALSE(effect.copySpeakerEntry(nullptr, &from));
    EXPECT_FALSE(effect.copySpeakerEntry(&to, nullptr));
}

TEST_F(SpeakerArrangements, UnterminatedNamesAreCutInsideTheField) {
    VstSpeakerProperties from{};
    // The name is filled to its last byte with no terminator; the copy must stay inside the field
    // and end it with a terminator, so its length is one less than the field size.
    std::memset(from.name, 'x', sizeof from.name);
    VstSpeakerProperties to{};
    ASSERT_TRUE(effect.copySpeakerEntry(&to, &from));
    EXPECT_EQ(std::strlen(to.name), sizeof to.name - 1);
}

TEST_F(SpeakerArrangements, CloneCopiesTypeAndEveryChannel) {
    ASSERT_TRUE(effect.allocArrangement(&arrangement, 2));
    arrangement->type = 1;
    std::strcpy(arrangement->speakers[0].name, "L");
    std::strcpy(arrangement->speakers[1].name, "R");
    arrangement->speakers[1].type = 2;
    // The destination already holds a 5-channel record; the clone replaces it and takes the
    // source's count, 2.
    ASSERT_TRUE(effect.allocArrangement(&copy, 5)); // replaced by the clone
    ASSERT_TRUE(effect.cloneArrangement(&copy, arrangement));
    EXPECT_EQ(copy->numChannels, 2);
    EXPECT_EQ(copy->type, 1);
    EXPECT_STREQ(copy->speakers[0].name, "L");
    EXPECT_STREQ(copy->speakers[1].name, "R");
    EXPECT_EQ(copy->speakers[1].type, 2);
}

// A record cloned onto itself is copied before the old one is freed (the address sanitizer
// build catches a read of the freed record).
TEST_F(SpeakerArrangements, CloneOntoItselfKeepsTheRecord) {
    ASSERT_TRUE(effect.allocArrangement(&arrangement, 2));
    arrangement->type = 3;
    std::strcpy(arrangement->speakers[1].name, "R");
    arrangement->speakers[1].azimuth = 0.25f;
    ASSERT_TRUE(effect.cloneArrangement(&arrangement, arrangement));
    ASSERT_NE(arrangement, nullptr);
    EXPECT_EQ(arrangement->numChannels, 2);
    EXPECT_EQ(arrangement->type, 3);
    EXPECT_STREQ(arrangement->speakers[1].name, "R");
    EXPECT_EQ(arrangement->speakers[1].azimuth, 0.25f);
}

TEST_F(SpeakerArrangements, CloneFailures) {
    // A null source is refused and the destination stays null.
    EXPECT_FALSE(effect.cloneArrangement(&copy, nullptr));
    ASSERT_TRUE(effect.allocArrangement(&arrangement, 2));
    PluginEffectExt::arrangementMemory = noMemory;
    // When the allocator fails, the clone fails and leaves the destination null instead of a
    // partly filled record.
    EXPECT_FALSE(effect.cloneArrangement(&copy, arrangement));
    EXPECT_EQ(copy, nullptr);
}

} // namespace
} // namespace kestrune::test
