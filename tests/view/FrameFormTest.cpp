// The form frames travel to the pages in: planes deflated in strips after each row became
// differences, and the encoder that deflates the newest frame once while a page waits for one.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include "Deflate.h"
#include "Encoder.h"
#include "Frame.h"
#include "Protocol.h"

namespace kbacq::view {
namespace {

enum class Pattern { kRamp, kNoise, kWrapping };

struct PlaneCase {
    const char* label;
    int32_t width;
    int32_t height;
    int32_t sampleBytes;
    Pattern pattern;
};

void PrintTo(const PlaneCase& c, std::ostream* os) { *os << c.label; }

// The simulator's picture (a diagonal ramp), noise that no deflate shrinks, and rows whose
// neighbours differ by more than half the range, so that the differences wrap.
std::vector<uint8_t> MakePlane(const PlaneCase& c) {
    std::vector<uint8_t> plane(static_cast<size_t>(c.width) * c.height * c.sampleBytes);
    std::mt19937 random(7);
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
            uint32_t value = 0;
            switch (c.pattern) {
                case Pattern::kRamp:
                    value = (x + 2 * y) & 0xFF;
                    value |= value << 8;
                    break;
                case Pattern::kNoise: value = random(); break;
                case Pattern::kWrapping: value = (x + y) % 2 == 0 ? 0xFFFF : 0x0001; break;
            }
            uint8_t* sample = plane.data() + (static_cast<size_t>(y) * c.width + x) * c.sampleBytes;
            sample[0] = static_cast<uint8_t>(value);
            if (c.sampleBytes == 2) sample[1] = static_cast<uint8_t>(value >> 8);
        }
    }
    return plane;
}

const PlaneCase kPlaneCases[] = {
    {"Ramp8", 1280, 1024, 1, Pattern::kRamp},       {"Ramp16", 640, 512, 2, Pattern::kRamp},
    {"Noise8OddSize", 257, 33, 1, Pattern::kNoise}, {"Noise16", 100, 7, 2, Pattern::kNoise},
    {"Wrapping8", 31, 5, 1, Pattern::kWrapping},    {"Wrapping16", 31, 5, 2, Pattern::kWrapping},
    {"OnePixel", 1, 1, 1, Pattern::kNoise},         {"OneColumn16", 1, 300, 2, Pattern::kNoise},
};

class PlaneForm : public testing::TestWithParam<PlaneCase> {};

TEST_P(PlaneForm, InflatesToThePlaneGiven) {
    const PlaneCase& c = GetParam();
    const std::vector<uint8_t> plane = MakePlane(c);
    PlaneDeflater deflater;
    std::vector<uint8_t> deflated, back;
    ASSERT_TRUE(deflater.Deflate(plane.data(), c.width, c.height, c.sampleBytes, &deflated));
    ASSERT_TRUE(
        InflatePlane(deflated.data(), deflated.size(), c.width, c.height, c.sampleBytes, &back));
    EXPECT_EQ(back, plane);
    if (c.pattern == Pattern::kRamp) {
        // What the form is for: the simulator's frames travel in a hundredth of their bytes.
        EXPECT_LT(deflated.size() * 100, plane.size());
    }
    if (c.pattern == Pattern::kNoise) {
        // Noise grows by a few bytes a block only.
        EXPECT_LE(deflated.size(), plane.size() + plane.size() / 1000 + 16);
    }
    // The same deflater again, as the encoder's threads use theirs frame after frame.
    std::vector<uint8_t> again;
    ASSERT_TRUE(deflater.Deflate(plane.data(), c.width, c.height, c.sampleBytes, &again));
    EXPECT_EQ(again, deflated);
}

INSTANTIATE_TEST_SUITE_P(ViewFrames, PlaneForm, testing::ValuesIn(kPlaneCases),
                         [](const testing::TestParamInfo<PlaneCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(ViewFrames, InflateTakesNothingButOnePlaneOfItsSize) {
    const PlaneCase c{"Noise", 64, 16, 1, Pattern::kNoise};
    const std::vector<uint8_t> plane = MakePlane(c);
    PlaneDeflater deflater;
    std::vector<uint8_t> deflated, back;
    ASSERT_TRUE(deflater.Deflate(plane.data(), c.width, c.height, c.sampleBytes, &deflated));
    // Cut short, with bytes past its end, the plane of another size, no deflate at all.
    EXPECT_FALSE(InflatePlane(deflated.data(), deflated.size() - 1, c.width, c.height, 1, &back));
    std::vector<uint8_t> longer = deflated;
    longer.push_back(0);
    EXPECT_FALSE(InflatePlane(longer.data(), longer.size(), c.width, c.height, 1, &back));
    EXPECT_FALSE(InflatePlane(deflated.data(), deflated.size(), c.width, c.height + 1, 1, &back));
    EXPECT_FALSE(InflatePlane(deflated.data(), deflated.size(), c.width, c.height - 1, 1, &back));
    const std::vector<uint8_t> garbage(100, 0xFF);
    EXPECT_FALSE(InflatePlane(garbage.data(), garbage.size(), c.width, c.height, 1, &back));
    EXPECT_TRUE(back.empty());
    // Sizes no plane has.
    EXPECT_FALSE(deflater.Deflate(plane.data(), 0, 16, 1, &deflated));
    EXPECT_FALSE(deflater.Deflate(plane.data(), 64, -1, 1, &deflated));
    EXPECT_FALSE(deflater.Deflate(plane.data(), 16, 16, 3, &deflated));
    EXPECT_TRUE(deflated.empty());
}

// ---- The encoder -------------------------------------------------------------------------

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

class Encoded {
public:
    FrameEncoder::Sink Sink() {
        return [this](std::shared_ptr<const WireFrame> wire) {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.push_back(std::move(wire));
            wake_.notify_all();
        };
    }
    // The frames encoded once `count` have come, or after ten seconds those that did.
    std::vector<std::shared_ptr<const WireFrame>> Wait(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_.size() >= count; });
        return frames_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<const WireFrame>> frames_;
};

// Planes of noise, each its own, and the image records a grab would deliver for them.
struct NoiseImages {
    std::vector<std::vector<uint8_t>> planes;
    std::vector<Himage> images;
};

NoiseImages MakeNoiseImages(int32_t channels, int32_t sampleBytes, int32_t width = 37,
                            int32_t height = 11) {
    NoiseImages noise;
    std::vector<std::vector<uint8_t>>& planes = noise.planes;
    std::vector<Himage>& images = noise.images;
    images.resize(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) {
        planes.push_back(MakePlane({"", width, height, sampleBytes, Pattern::kNoise}));
        planes.back()[0] = static_cast<uint8_t>(c);
        Himage& image = images[static_cast<size_t>(c)];
        image.width = width;
        image.height = height;
        image.owner = nullptr;
        if (sampleBytes == 1) {
            image.kind = BYTE_IMAGE;
            image.pixel.b = planes.back().data();
        } else {
            image.kind = UINT2_IMAGE;
            image.pixel.u.p = reinterpret_cast<uint16_t*>(planes.back().data());
            image.pixel.u.num_bits = 12;
        }
    }
    return noise;
}

// A frame of `channels` planes of noise, each its own.
std::shared_ptr<const Frame> NoiseFrame(uint32_t number, int32_t channels, int32_t sampleBytes,
                                        int32_t width = 37, int32_t height = 11) {
    const NoiseImages noise = MakeNoiseImages(channels, sampleBytes, width, height);
    return MakeFrame(number, noise.images.data(), channels, 1.5);
}

// The message's strips, inflated, beside the frame's own planes; the header's sizes add up.
void ExpectPlanesOf(const WireFrame& wire) {
    const Frame& frame = *wire.frame;
    const std::vector<uint8_t> message = wire.Whole().Bytes();
    ASSERT_GE(message.size(), kFrameHeaderBytes);
    EXPECT_EQ(0, std::memcmp(message.data(), frame.message.data(), kFrameFormAt));
    EXPECT_EQ(kFrameFormStrips, U32At(message, kFrameFormAt));
    const uint32_t rows = U32At(message, kFrameStripRowsAt);
    ASSERT_EQ(static_cast<uint32_t>(
                  StripRows(static_cast<size_t>(frame.width) * frame.sampleBytes, frame.height)),
              rows);
    const size_t perPlane = (static_cast<size_t>(frame.height) + rows - 1) / rows;
    size_t total = kFrameHeaderBytes + 4 * perPlane * static_cast<size_t>(frame.channels);
    for (int32_t c = 0; c < 3; ++c) {
        const uint32_t bytes = U32At(message, kFramePlaneBytesAt + 4 * c);
        if (c >= frame.channels) {
            EXPECT_EQ(0u, bytes);
            continue;
        }
        uint32_t strips = 0;
        for (size_t s = 0; s < perPlane; ++s)
            strips += U32At(message, kFrameHeaderBytes + 4 * (s * frame.channels + c));
        EXPECT_EQ(bytes, strips) << "plane " << c << ": its size is its strips'";
        total += bytes;
    }
    EXPECT_EQ(total, message.size());
    EXPECT_EQ(0u, U32At(message, kFrameFirstStripAt));
    EXPECT_EQ(perPlane, U32At(message, kFrameStripCountAt));
    std::vector<std::vector<uint8_t>> planes;
    ASSERT_TRUE(DecodeWireFrame(message.data(), message.size(), &planes));
    ASSERT_EQ(static_cast<size_t>(frame.channels), planes.size());
    const size_t planeBytes =
        static_cast<size_t>(frame.width) * frame.height * static_cast<size_t>(frame.sampleBytes);
    for (int32_t c = 0; c < frame.channels; ++c) {
        ASSERT_EQ(planeBytes, planes[c].size());
        EXPECT_EQ(0, std::memcmp(planes[c].data(), frame.Plane(c), planeBytes)) << "plane " << c;
    }
}

TEST(ViewFrames, EncoderDeflatesTheNewestFrameWhenAPageWaits) {
    Encoded encoded;
    FrameEncoder encoder(encoded.Sink());
    // Nobody waits: frames are held, the newest replacing the older.
    for (uint32_t n = 1; n <= 3; ++n) encoder.Offer(NoiseFrame(n, 1, 1));
    encoder.SetWanted(true);
    std::vector<std::shared_ptr<const WireFrame>> frames = encoded.Wait(1);
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(3u, frames[0]->frame->number);
    ExpectPlanesOf(*frames[0]);
    // Each frame offered while wanted is deflated once, colour and 16-bit alike.
    encoder.Offer(NoiseFrame(4, 3, 1));
    frames = encoded.Wait(2);
    encoder.Offer(NoiseFrame(5, 1, 2));
    frames = encoded.Wait(3);
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(4u, frames[1]->frame->number);
    EXPECT_EQ(5u, frames[2]->frame->number);
    ExpectPlanesOf(*frames[1]);
    ExpectPlanesOf(*frames[2]);
    // Frames of several strips, the last of each plane shorter: 16-bit colour of rows of 1400
    // bytes (strips of 188 rows), and gray one row taller than two strips.
    encoder.Offer(NoiseFrame(6, 3, 2, 700, 500));
    frames = encoded.Wait(4);
    encoder.Offer(NoiseFrame(7, 1, 1, 2048, 257));
    frames = encoded.Wait(5);
    ASSERT_EQ(5u, frames.size());
    ASSERT_GT(frames[3]->frame->height, U32At(frames[3]->Whole().head, kFrameStripRowsAt));
    ExpectPlanesOf(*frames[3]);
    ASSERT_EQ(128u, U32At(frames[4]->Whole().head, kFrameStripRowsAt));
    ExpectPlanesOf(*frames[4]);
}

// The parts a page's workers ask for: any run of strips is a message of its own, and the parts
// of a frame together are its planes.
TEST(ViewFrames, PartsOfAFrameAreItsStrips) {
    Encoded encoded;
    FrameEncoder encoder(encoded.Sink());
    encoder.SetWanted(true);
    encoder.Offer(NoiseFrame(1, 3, 2, 700, 500));
    const std::shared_ptr<const WireFrame> wire = encoded.Wait(1).at(0);
    ASSERT_EQ(3u, wire->strips);
    const std::vector<uint8_t> head = wire->Head().Bytes();
    ASSERT_EQ(kFrameHeaderBytes, head.size()) << "the head is the header alone";
    const std::vector<uint8_t> whole = wire->Whole().head;
    EXPECT_EQ(0, std::memcmp(head.data(), whole.data(), kFramePlaneBytesAt));
    EXPECT_EQ(U32At(head, kFrameStripRowsAt), U32At(whole, kFrameStripRowsAt));
    EXPECT_EQ(0u, U32At(head, kFrameStripCountAt));
    // Parts of one strip and of two, in order, give the planes.
    FramePart strips;
    std::vector<std::vector<uint8_t>> planes(3), some;
    for (const auto& [first, count] : {std::pair<uint32_t, uint32_t>{0, 1}, {1, 2}}) {
        ASSERT_EQ(WireFrame::Part::kReady, wire->Strips(first, count, &strips));
        const std::vector<uint8_t> part = strips.Bytes();
        ASSERT_EQ(strips.Size(), part.size());
        EXPECT_EQ(first, U32At(part, kFrameFirstStripAt));
        EXPECT_EQ(count, U32At(part, kFrameStripCountAt));
        ASSERT_TRUE(DecodeWireFrame(part.data(), part.size(), &some));
        for (size_t c = 0; c < 3; ++c)
            planes[c].insert(planes[c].end(), some[c].begin(), some[c].end());
    }
    const size_t planeBytes = size_t{700} * 500 * 2;
    for (int32_t c = 0; c < 3; ++c) {
        ASSERT_EQ(planeBytes, planes[c].size());
        EXPECT_EQ(0, std::memcmp(planes[c].data(), wire->frame->Plane(c), planeBytes)) << c;
    }
    // Strips the frame lacks are none.
    EXPECT_EQ(WireFrame::Part::kNone, wire->Strips(0, 4, &strips));
    EXPECT_EQ(WireFrame::Part::kNone, wire->Strips(3, 1, &strips));
    EXPECT_EQ(WireFrame::Part::kNone, wire->Strips(0xFFFFFFFFu, 2, &strips));
    EXPECT_TRUE(strips.head.empty() && strips.pieces.empty());
}

// A frame's header is handed on as its deflate begins and each part as it is done: a strip
// asked for before it is done is pending, and every one is ready once the encoder has handed
// the frame on.
TEST(ViewFrames, StripsAreReadyAsTheyAreDeflated) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<const WireFrame>> taken;
    size_t progress = 0;
    Encoded encoded;
    FrameEncoder encoder(
        encoded.Sink(),
        [&](std::shared_ptr<const WireFrame> wire) {
            std::lock_guard<std::mutex> lock(mutex);
            // No strip is done before the header is handed on.
            FramePart part;
            EXPECT_EQ(WireFrame::Part::kPending, wire->Strips(0, wire->strips, &part));
            EXPECT_TRUE(wire->Whole().head.empty());
            taken.push_back(std::move(wire));
            changed.notify_all();
        },
        [&](std::shared_ptr<const WireFrame>) {
            std::lock_guard<std::mutex> lock(mutex);
            ++progress;
        });
    encoder.SetWanted(true);
    encoder.Offer(NoiseFrame(9, 3, 1, 2000, 600));
    const std::shared_ptr<const WireFrame> wire = encoded.Wait(1).at(0);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(1u, taken.size());
    EXPECT_EQ(wire, taken[0]);
    EXPECT_EQ(size_t{wire->strips} * 3, progress) << "one report a part";
    FramePart part;
    for (uint32_t s = 0; s < wire->strips; ++s)
        EXPECT_EQ(WireFrame::Part::kReady, wire->Strips(s, 1, &part)) << s;
    ExpectPlanesOf(*wire);
}

// A message that is not exactly one frame of strips gives no planes.
TEST(ViewFrames, DecodingRefusesWhatIsNoFrameOfStrips) {
    Encoded encoded;
    FrameEncoder encoder(encoded.Sink());
    encoder.SetWanted(true);
    encoder.Offer(NoiseFrame(1, 3, 1, 600, 1000));
    const std::vector<uint8_t> good = encoded.Wait(1).at(0)->Whole().Bytes();
    std::vector<std::vector<uint8_t>> planes;
    ASSERT_TRUE(DecodeWireFrame(good.data(), good.size(), &planes));
    const auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        const uint8_t little[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                   static_cast<uint8_t>(value >> 16),
                                   static_cast<uint8_t>(value >> 24)};
        std::memcpy(bytes.data() + at, little, sizeof little);
        return bytes;
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    const std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.end() - 1),
        longer,
        with(kFrameFormAt, 1),
        with(kFrameStripRowsAt, 0),
        with(kFrameStripRowsAt, 1001),
        with(kFrameStripRowsAt, 200),  // another strip count: the table is read wrong
        with(kFrameHeaderBytes, 0xFFFFFFFFu),
        with(kFrameHeightAt, 0xFFFFFFFFu),
        with(kFrameChannelsAt, 4),
        with(kFrameFirstStripAt, 1),  // the strips past the table's
        with(kFrameStripCountAt, 4),
        std::vector<uint8_t>(good.begin(), good.begin() + kFrameHeaderBytes),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_FALSE(DecodeWireFrame(bad[i].data(), bad[i].size(), &planes)) << "case " << i;
        EXPECT_TRUE(planes.empty());
    }
}

// ---- The frames' buffers -----------------------------------------------------------------

// A pooled frame holds what MakeFrame makes of the same images, whatever the buffer held before.
void ExpectSameFrame(const Frame& pooled, const Frame& made) {
    EXPECT_EQ(pooled.number, made.number);
    EXPECT_EQ(pooled.width, made.width);
    EXPECT_EQ(pooled.height, made.height);
    EXPECT_EQ(pooled.channels, made.channels);
    EXPECT_EQ(pooled.sampleBytes, made.sampleBytes);
    EXPECT_EQ(pooled.bits, made.bits);
    EXPECT_TRUE(pooled.message == made.message) << "frame " << made.number;
}

TEST(ViewFrames, PoolFillsBuffersAgainOnceNobodyHoldsThem) {
    constexpr size_t kKeep = 2;
    FramePool pool(kKeep);
    const NoiseImages small = MakeNoiseImages(1, 1);
    const NoiseImages colour = MakeNoiseImages(3, 1, 64, 20);
    const NoiseImages deep = MakeNoiseImages(1, 2, 50, 9);
    // The grab loop's way: the newest frame held, the one before let go while the next is made.
    std::shared_ptr<const Frame> held;
    for (uint32_t n = 1; n <= 50; ++n) {
        held = pool.Make(n, small.images.data(), 1, 2.5);
        ASSERT_TRUE(held);
        EXPECT_LE(pool.Waiting(), kKeep);
    }
    EXPECT_LE(pool.Created(), 2u);
    ExpectSameFrame(*held, *MakeFrame(50, small.images.data(), 1, 2.5));
    // Other sizes and depths in the same buffers, and back.
    const NoiseImages* const sequence[] = {&colour, &deep, &small, &colour, &colour, &deep};
    uint32_t number = 100;
    for (const NoiseImages* images : sequence) {
        const int32_t count = static_cast<int32_t>(images->images.size());
        held = pool.Make(++number, images->images.data(), count, 3.5);
        ASSERT_TRUE(held);
        ExpectSameFrame(*held, *MakeFrame(number, images->images.data(), count, 3.5));
    }
    // Images that form no frame take no buffer.
    EXPECT_FALSE(pool.Make(1, nullptr, 1, 0.0));
    EXPECT_FALSE(pool.Make(1, small.images.data(), 2, 0.0));
    held.reset();
    EXPECT_LE(pool.Created(), 4u);

    // However many frames were held at once, no more than its bound wait once they are let go.
    std::vector<std::shared_ptr<const Frame>> many;
    for (uint32_t n = 1; n <= 10; ++n) many.push_back(pool.Make(n, small.images.data(), 1, 0.0));
    EXPECT_EQ(pool.Waiting(), 0u);
    many.clear();
    EXPECT_EQ(pool.Waiting(), kKeep);
}

TEST(ViewFrames, PooledFramesOutliveThePoolAndPassTheEncoder) {
    const NoiseImages colour = MakeNoiseImages(3, 1);
    Encoded encoded;
    std::shared_ptr<const Frame> survivor;
    {
        FrameEncoder encoder(encoded.Sink());
        FramePool pool(2);
        encoder.SetWanted(true);
        encoder.Offer(pool.Make(1, colour.images.data(), 3, 1.0));
        const std::vector<std::shared_ptr<const WireFrame>> frames = encoded.Wait(1);
        ASSERT_EQ(1u, frames.size());
        ExpectPlanesOf(*frames[0]);
        survivor = pool.Make(2, colour.images.data(), 3, 1.0);
    }
    // The pool and the encoder are gone; the frame and its buffer are still whole.
    ExpectSameFrame(*survivor, *MakeFrame(2, colour.images.data(), 3, 1.0));
    survivor.reset();
}

}  // namespace
}  // namespace kbacq::view
