#pragma once
// Stand-in for the CoreAudio records an Audio Unit exchanges with its host:
// stream formats, buffer lists and time stamps. Layouts are those of the
// platform's LP64 interface (checked below). Used wherever the Apple SDK is
// absent: on Linux and for the cross-built macOS bundle.

#include <cstddef>

#include "MacTypes.h"

// Linear PCM, described per packet/frame/channel. The stand-in base accepts only
// 32-bit native-endian float with one frame per packet.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;       // 0: frames per second
    UInt32 mFormatID;          // 8: 'lpcm'
    UInt32 mFormatFlags;       // 12: kAudioFormatFlag* bits
    UInt32 mBytesPerPacket;    // 16
    UInt32 mFramesPerPacket;   // 20
    UInt32 mBytesPerFrame;     // 24: one channel's sample if non-interleaved, else all channels
    UInt32 mChannelsPerFrame;  // 28
    UInt32 mBitsPerChannel;    // 32
    UInt32 mReserved;          // 36
};

enum : UInt32 {
    kAudioFormatLinearPCM = 0x6C70636D,  // 'lpcm'
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsAlignedHigh = 1u << 4,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    kAudioFormatFlagIsNonMixable = 1u << 6,
    kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
};

// One buffer: mNumberChannels interleaved channels of mDataByteSize bytes.
// mData may be null in a render request: the unit then supplies the memory.
struct AudioBuffer {
    UInt32 mNumberChannels;  // 0
    UInt32 mDataByteSize;    // 4
    void* mData;             // 8
};

// Variable length: mNumberBuffers records follow (one declared).
struct AudioBufferList {
    UInt32 mNumberBuffers;    // 0
    AudioBuffer mBuffers[1];  // 8
};

struct SMPTETime {
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};

struct AudioTimeStamp {
    Float64 mSampleTime;    // 0
    UInt64 mHostTime;       // 8
    Float64 mRateScalar;    // 16
    UInt64 mWordClockTime;  // 24
    SMPTETime mSMPTETime;   // 32
    UInt32 mFlags;          // 56: which of the above are valid
    UInt32 mReserved;       // 60
};

enum : UInt32 {
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
};

static_assert(sizeof(AudioStreamBasicDescription) == 40, "ASBD layout");
static_assert(offsetof(AudioStreamBasicDescription, mChannelsPerFrame) == 28, "ASBD layout");
static_assert(sizeof(AudioBuffer) == 16 && offsetof(AudioBuffer, mData) == 8, "AudioBuffer layout");
static_assert(offsetof(AudioBufferList, mBuffers) == 8 && sizeof(AudioBufferList) == 24,
              "AudioBufferList layout");
static_assert(sizeof(SMPTETime) == 24, "SMPTETime layout");
static_assert(sizeof(AudioTimeStamp) == 64 && offsetof(AudioTimeStamp, mFlags) == 56,
              "AudioTimeStamp layout");
