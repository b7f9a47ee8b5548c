// The registry reader over damaged files: deterministic mutations of every registry case and
// fixture, checked as the libFuzzer target checks them (tests/fuzz). Under AddressSanitizer and
// UndefinedBehaviorSanitizer this is the reader's fuzzing in every CI run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "RegistryCases.h"
#include "platform/RegistryExercise.h"

namespace {

using namespace std::string_view_literals;

// Damages known registry files and runs each result through the shared exercise, where an empty
// answer means that all checks held. Seeds gathers the starting files, which are then either cut
// at each length or changed at random by Mutate. One random generator runs on through all seeds
// and rounds, so a failing round can be repeated only with the same draws before it. A separate
// test counts the forms among the seeds, so that the others do not pass for lack of variety.
constexpr int kRoundsPerSeed = 1500;
constexpr int kMostMutationsPerRound = 4;
// Bytes that mean something to the reader or the decoder.
constexpr std::string_view kTelling = "\0\n\r\"\\[]=@;-:\t \xFF\xFE\xEF\xBB\xBF\xD8\xDC\x80"sv;
// Whole two-byte units in UTF-16LE: a lone high and a lone low surrogate, a complete pair, the
// mark, then line break, quote, backslash and zero.
constexpr std::string_view kUnits[] = {"\x00\xD8"sv, "\x00\xDC"sv, "\x3D\xD8\xF7\xDC"sv,
                                       "\xFF\xFE"sv, "\n\0"sv,     "\"\0"sv,
                                       "\\\0"sv,     "\0\0"sv};

// splitmix64: the same sequence on every machine.
struct Random {
    uint64_t state;
    uint64_t Next() {
        // The state moves on by a fixed step and the mixing works on a copy. Unsigned arithmetic
        // wraps, so the overflow in these lines is well defined.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1. A bound of 0 answers 0 without a draw, which avoids a division by
    // zero.
    size_t Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(Next() % bound); }
};

void Mutate(std::string* bytes, Random* random) {
    const size_t size = bytes->size();
    // Draws 0 to 7: seven numbered kinds of damage, with 7 going to the swap in the default
    // branch.
    switch (random->Below(8)) {
        case 0:
            if (size > 0)
                (*bytes)[random->Below(size)] ^= static_cast<char>(1u << random->Below(8));
            break;
        case 1:
            if (size > 0) (*bytes)[random->Below(size)] = kTelling[random->Below(kTelling.size())];
            break;
        case 2:
            bytes->insert(random->Below(size + 1), 1, kTelling[random->Below(kTelling.size())]);
            break;
        case 3: {
            // The position may equal the size, where erase removes nothing; one beyond it would
            // throw. A count that reaches past the end is clipped.
            size_t at = random->Below(size + 1);
            bytes->erase(at, random->Below(16) + 1);
            break;
        }
        case 4: {
            size_t at = random->Below(size + 1);
            // Copied out before the insertion, so the repeated piece is 1 to 64 bytes of the old
            // content, fewer near the end and none at the very end.
            std::string chunk = bytes->substr(at, random->Below(64) + 1);
            bytes->insert(random->Below(size + 1), chunk);
            break;
        }
        // The new size is at most the old one, so this cuts and does not pad.
        case 5: bytes->resize(random->Below(size + 1)); break;
        case 6: {
            // At an even offset, so that a UTF-16 file keeps its units aligned.
            std::string_view unit = kUnits[random->Below(std::size(kUnits))];
            // For 5 bytes the draw is 0, 1 or 2, giving offsets 0, 2 or 4, which stay within the
            // string.
            bytes->insert(random->Below(size / 2 + 1) * 2, unit);
            break;
        }
        default:
            // Swapping is symmetric, so the order in which the two positions are drawn does not
            // matter. Drawing the same position twice leaves the bytes as they were.
            if (size > 1) std::swap((*bytes)[random->Below(size)], (*bytes)[random->Below(size)]);
            break;
    }
}

std::vector<std::string> Seeds() {
    std::vector<std::string> seeds;
    for (const registry_cases::RegistryCase& c : registry_cases::kRegistryCases) {
        // Cases that name a fixture are left out, because their files come in through the
        // directory loop below.
        if (c.fixture == nullptr) seeds.push_back(std::string(c.content));
    }
    for (const registry_cases::ValueCase& c : registry_cases::kValueCases) {
        seeds.push_back(std::string(c.content));
    }
    for (const auto& entry : std::filesystem::directory_iterator(KB_FIXTURE_DIR)) {
        const std::string name = entry.path().filename().string();
        // Matches .reg anywhere in the name, so a fixture with a further ending after it is taken
        // too.
        if (name.find(".reg") == std::string::npos) continue;
        std::string bytes;
        if (registry_cases::ReadWholeFile(entry.path().string(), &bytes)) seeds.push_back(bytes);
    }
    return seeds;
}

std::string Check(const std::string& bytes) {
    return registry_exercise::Exercise(reinterpret_cast<const uint8_t*>(bytes.data()),
                                       bytes.size());
}

TEST(RegistryMutation, SeedsCoverEveryForm) {
    int utf16 = 0, regedit4 = 0, mark = 0;
    for (const std::string& seed : Seeds()) {
        platform::RegistryFileForm form = platform::InspectRegistryFile(seed.data(), seed.size());
        // Each comparison adds 0 or 1, so these are counts of seeds.
        utf16 += form.encoding == platform::RegistryEncoding::kUtf16Le;
        mark += form.encoding == platform::RegistryEncoding::kUtf8WithMark;
        regedit4 += form.header == platform::RegistryHeader::kRegedit4;
    }
    EXPECT_GE(utf16, 2);
    EXPECT_GE(mark, 2);
    EXPECT_GE(regedit4, 2);
}

TEST(RegistryMutation, EveryCutOfEveryFixtureHolds) {
    for (const std::string& seed : Seeds()) {
        // Runs from the empty file up to and including the whole seed, so a seed of n bytes is
        // checked n + 1 times.
        for (size_t length = 0; length <= seed.size(); ++length) {
            const std::string failure = Check(seed.substr(0, length));
            ASSERT_EQ(failure, "")
                << "cut at " << length << " of a " << seed.size() << "-byte seed";
        }
    }
}

TEST(RegistryMutation, MutatedFilesHold) {
    Random random{0x4B6F7262656C616Eull};
    int seedIndex = 0;
    for (const std::string& seed : Seeds()) {
        for (int round = 0; round < kRoundsPerSeed; ++round) {
            // Each round starts again from the undamaged seed, so at most kMostMutationsPerRound
            // changes add up and the file keeps enough of its form to get past the header check
            // often.
            std::string bytes = seed;
            // The added one makes it 1 to 4 changes, so no round is spent on an untouched seed by
            // a count of zero.
            const size_t mutations = random.Below(kMostMutationsPerRound) + 1;
            for (size_t i = 0; i < mutations; ++i) Mutate(&bytes, &random);
            const std::string failure = Check(bytes);
            ASSERT_EQ(failure, "") << "seed " << seedIndex << ", round " << round;
        }
        ++seedIndex;
    }
}

}  // namespace
