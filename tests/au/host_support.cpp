/*
 * Opens units, feeds them input and checks what they render against the engine reference. A test
 * sets both formats with configure(), installs Feed::render with a Feed as its refCon, and calls
 * renderSlice(), during which the unit pulls from the feed. The rendered samples gather per
 * channel in an Output, and expectMatches() then steps the Reference over the same stretch of the
 * feed. Feed and Reference both carry state from slice to slice, so stretches have to be compared
 * in the order they were rendered.
 */
#include "tests/au/host_support.h"

#include <cstring>
#include <string>

#include "tests/support/bits.h"

namespace mavrel::test::au_host {

// The status starts at -1, so an open that reports nothing fails the check too. EXPECT is used
// because ASSERT cannot leave a function that returns a value, so a null unit can reach the
// caller.
std::unique_ptr<AuInstance> openUnit() {
    OSStatus status = -1;
    auto unit = AuInstance::open(auModuleEntry(), status);
    EXPECT_EQ(status, noErr);
    EXPECT_NE(unit, nullptr);
    return unit;
}

float parameter(const AuInstance& unit) {
    float value = -1.0f;
    EXPECT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
    return value;
}

OSStatus Feed::render(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32 frames,
                      AudioBufferList* data) {
    Feed& feed = *static_cast<Feed*>(refCon);
    // Counted before the supply is looked at, so a failing pull counts as well.
    ++feed.pulls;
    if (feed.supply == Supply::Fails) return kSupplierFailure;
    if (feed.supply == Supply::UsesItsOwnMemory) {
        feed.own.resize(data->mNumberBuffers);
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
            // Kept in the feed rather than in a local, because the unit reads through these
            // pointers after the callback has returned.
            feed.own[b].assign(std::size_t(frames) * data->mBuffers[b].mNumberChannels, 0.0f);
            data->mBuffers[b].mData = feed.own[b].data();
        }
    }
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        auto* samples = static_cast<float*>(data->mBuffers[b].mData);
        const UInt32 per = data->mBuffers[b].mNumberChannels;
        for (UInt32 j = 0; j < frames; ++j) {
            for (UInt32 c = 0; c < per; ++c) {
                // One index serves both layouts: interleaved data has b = 0 and per = the channel
                // count, separate data has per = 1 and b = the channel.
                samples[j * per + c] = feed.channels[b * per + c][feed.position + j];
            }
        }
    }
    feed.position += frames;
    if (feed.flagSilent) *flags |= kAudioUnitRenderAction_OutputIsSilence;
    // The list is altered after the samples are written, so the alteration itself is all that is
    // wrong with it.
    switch (feed.supply) {
        case Supply::AddsABuffer: ++data->mNumberBuffers; break;
        case Supply::NullsData: data->mBuffers[0].mData = nullptr; break;
        case Supply::Shortens: data->mBuffers[0].mDataByteSize -= 4; break;
        default: break;
    }
    return noErr;
}

Feed Feed::random(std::size_t channels, std::size_t frames, unsigned seed) {
    Feed feed;
    std::uint32_t w = seed * 2654435761u + 1u;
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float> signal(frames);
        for (std::size_t j = 0; j < frames; ++j) {
            w = mavrel::advanceNoise(w);
            // The upper 24 bits divided by 2^24 give 0 up to just below 1, which is then stretched
            // to -1 up to just below 1.
            const float u = float(w >> 8) / 16777216.0f * 2.0f - 1.0f;
            // Runs of 97 frames, every fifth one quiet and shifted by channel: channel 0 is quiet
            // in frames 0 to 96, channel 1 in 388 to 484.
            if ((j / 97 + c) % 5 == 0) {
                signal[j] = (w & 3) == 0 ? 0.0f : u * 1e-24f;  // near silence: replaced
            } else {
                signal[j] = u * ((j % 3) == 0 ? 0.9f : 0.2f);
            }
        }
        feed.channels.push_back(std::move(signal));
    }
    return feed;
}

std::ostream& operator<<(std::ostream& out, const Layout& l) {
    return out << l.channels << (l.interleaved ? " interleaved" : " separate")
               << (l.inPlace ? " in place" : " not in place") << (l.nullData ? " null data" : "");
}

// One render call with output buffers laid out as `layout`. On success the
// rendered samples are appended per channel to `out`.
OSStatus renderSlice(const AuInstance& unit, const Layout& layout, UInt32 frames, Output& out,
                     AudioUnitRenderActionFlags* flags, bool* untouched) {
    const UInt32 buffers = layout.interleaved ? 1 : layout.channels;
    const UInt32 per = layout.interleaved ? layout.channels : 1;
    // One float more than the announced byte size, so a write just past the end of a buffer
    // destroys the sentinel.
    std::vector<std::vector<float>> memory(buffers, std::vector<float>(std::size_t(per) * frames + 1, kSentinel));
    BufferList list(buffers);
    for (UInt32 b = 0; b < buffers; ++b) {
        list.set(b, per, layout.nullData ? nullptr : memory[b].data(), frames * per * 4);
    }
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags localFlags = 0;
    AudioUnitRenderActionFlags* useFlags = flags != nullptr ? flags : &localFlags;
    const OSStatus status = unit.render(useFlags, &stamp, 0, frames, list.get());
    if (untouched != nullptr) {
        *untouched = true;
        for (const auto& m : memory)
            for (float v : m) *untouched = *untouched && bitsOf(v) == bitsOf(kSentinel);
    }
    // Whatever happened, the host's list still names the host's buffers.
    EXPECT_EQ(list.get()->mNumberBuffers, buffers);
    for (UInt32 b = 0; b < buffers && !layout.nullData; ++b) {
        EXPECT_EQ(list.get()->mBuffers[b].mData, memory[b].data());
        EXPECT_EQ(list.get()->mBuffers[b].mDataByteSize, frames * per * 4);
    }
    if (status != noErr) return status;
    out.resize(layout.channels);
    for (UInt32 b = 0; b < buffers; ++b) {
        const AudioBuffer& buffer = list.get()->mBuffers[b];
        EXPECT_NE(buffer.mData, nullptr);
        EXPECT_EQ(buffer.mDataByteSize, frames * per * 4);
        const auto* samples = static_cast<const float*>(buffer.mData);
        for (UInt32 j = 0; j < frames; ++j)
            for (UInt32 c = 0; c < per; ++c) out[b * per + c].push_back(samples[j * per + c]);
        if (!layout.nullData) {
            EXPECT_EQ(bitsOf(memory[b][std::size_t(per) * frames]), bitsOf(kSentinel));
        }
    }
    return noErr;
}

void configure(const AuInstance& unit, const Layout& layout, Float64 rate) {
    ASSERT_EQ(unit.setStreamFormat(kAudioUnitScope_Input, floatFormat(rate, layout.channels, layout.interleaved)),
              noErr);
    ASSERT_EQ(unit.setStreamFormat(kAudioUnitScope_Output, floatFormat(rate, layout.channels, layout.interleaved)),
              noErr);
    const UInt32 inPlace = layout.inPlace ? 1 : 0;
    ASSERT_EQ(unit.setProperty(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace), noErr);
}

// Expected output of frames [from, from + frames) of the feed, advancing the reference.
void expectMatches(Reference& reference, const Feed& feed, std::size_t from, UInt32 frames, const Output& out,
                   std::size_t outFrom, double k, const char* what) {
    ASSERT_GE(out.size(), reference.words.size()) << what;
    for (std::size_t c = 0; c < reference.words.size(); ++c) {
        ASSERT_GE(out[c].size(), outFrom + frames) << what;
        for (UInt32 j = 0; j < frames; ++j) {
            // The step changes the channel's filter state and word, so it runs once per frame and
            // in frame order.
            const float expected = reference.step(c, feed.channels[c][from + j], k);
            ASSERT_EQ(bitsOf(out[c][outFrom + j]), bitsOf(expected))
                << what << ": channel " << c << " frame " << from + j;
        }
    }
}

}  // namespace mavrel::test::au_host
