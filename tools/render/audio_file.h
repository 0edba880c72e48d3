#pragma once
// Audio in and out through libsndfile, limited to what the tool promises:
// WAV, AIFF and FLAC with 16/24/32-bit integer or 32/64-bit float samples.
// Samples move interleaved, as libsndfile gives them.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/render/options.h"
#include "tools/render/temp_file.h"

namespace mavrel::render {

struct StreamInfo {
    int channels = 0;
    int sampleRate = 0;
    std::int64_t frames = 0;
    Subtype subtype = Subtype::Float;
    std::string description;  // "WAV, 24-bit integer" or "built-in signal"
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    const StreamInfo& info() const { return info_; }
    // Up to frames frames; the count read, 0 at the end, -1 on a read error.
    virtual std::int64_t read(float* interleaved, int frames) = 0;
    virtual std::int64_t read(double* interleaved, int frames) = 0;

protected:
    StreamInfo info_;
};

// Null with a one-line reason when the file is missing, unreadable or of a
// kind the tool does not take. "-" reads standard input; input that cannot be
// seeked (a pipe, a FIFO) is read whole into a temporary first.
std::unique_ptr<AudioSource> openAudioFile(const std::string& path, std::string& error);

// The same for an open, seekable descriptor, which the source then owns
// (closed on failure too); name is how messages call it ("'in.wav'").
std::unique_ptr<AudioSource> openAudioDescriptor(int fd, const std::string& name, std::string& error);

// The built-in signal, from samples already generated.
std::unique_ptr<AudioSource> memorySource(std::vector<double> interleaved, int channels, int sampleRate,
                                          std::string description);

// The container that OUTPUT's extension names: SF_FORMAT_WAV, _AIFF, _FLAC,
// or 0 for an extension the tool does not write. Standard output ("-") is WAV.
int containerForPath(const std::string& path);

// The container OUTPUT gets: its extension's, or WAV for a FIFO or device
// named without one; 0 when the name does not say.
int outputContainer(const std::string& path);

// The descriptor libsndfile writes through, and the cause of its last
// failed call, so a message can name it (a full disk, a file-size limit).
struct DescriptorIo {
    int fd = -1;
    int lastError = 0;
};

// WAV and AIFF keep their sizes in 32-bit fields: no file of theirs may pass
// this, header included.
inline constexpr std::uint64_t kClassicSizeLimit = 0xffffffffu;

class AudioSink {
public:
    ~AudioSink();
    // Checks the combination before anything is written, then opens a
    // temporary for path (see TempFile: "-" is standard output).
    // expectedFrames is what the input announced (0 when unknown): a WAV that
    // would pass the classic limit is written as RF64, an AIFF is refused.
    bool open(const std::string& path, int channels, int sampleRate, Subtype subtype, std::int64_t expectedFrames,
              std::string& error);
    // The limit open and write hold WAV and AIFF to; smaller in tests, so a
    // few kilobytes show what passing 4 GiB does.
    void setClassicSizeLimit(std::uint64_t bytes) { classicLimit_ = bytes; }
    bool write(const float* interleaved, int frames, std::string& error);
    bool write(const double* interleaved, int frames, std::string& error);
    // Finishes the file and renames it into place.
    bool commit(std::string& error);
    // Drops everything written so far.
    void discard();

private:
    std::string name() const;
    std::string writeFailure(SNDFILE* file) const;
    bool withinClassicLimit(int frames, std::string& error);

    TempFile temp_;
    DescriptorIo io_;
    SNDFILE* file_ = nullptr;
    std::string path_;
    std::uint64_t classicLimit_ = kClassicSizeLimit;
    const char* classicContainer_ = nullptr;  // "WAV" or "AIFF" while the limit holds; null for RF64, FLAC
    std::uint64_t bytesPerFrame_ = 0;
    std::uint64_t written_ = 0;  // sample bytes so far
};

}  // namespace mavrel::render
