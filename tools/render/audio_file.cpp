#include "tools/render/audio_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace mavrel::render {
namespace {

const char* containerName(int major) {
    switch (major) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return "WAV";
        case SF_FORMAT_AIFF: return "AIFF";
        case SF_FORMAT_FLAC: return "FLAC";
        default: return nullptr;
    }
}

bool subtypeFromSndfile(int sub, Subtype& subtype) {
    switch (sub) {
        case SF_FORMAT_PCM_16: subtype = Subtype::Pcm16; return true;
        case SF_FORMAT_PCM_24: subtype = Subtype::Pcm24; return true;
        case SF_FORMAT_PCM_32: subtype = Subtype::Pcm32; return true;
        case SF_FORMAT_FLOAT: subtype = Subtype::Float; return true;
        case SF_FORMAT_DOUBLE: subtype = Subtype::Double; return true;
        default: return false;
    }
}

int sndfileSubtype(Subtype subtype) {
    switch (subtype) {
        case Subtype::Pcm16: return SF_FORMAT_PCM_16;
        case Subtype::Pcm24: return SF_FORMAT_PCM_24;
        case Subtype::Pcm32: return SF_FORMAT_PCM_32;
        case Subtype::Float: return SF_FORMAT_FLOAT;
        case Subtype::Double: return SF_FORMAT_DOUBLE;
    }
    return 0;
}

const char* subtypeDescription(Subtype subtype) {
    switch (subtype) {
        case Subtype::Pcm16: return "16-bit integer";
        case Subtype::Pcm24: return "24-bit integer";
        case Subtype::Pcm32: return "32-bit integer";
        case Subtype::Float: return "32-bit float";
        case Subtype::Double: return "64-bit float";
    }
    return "?";
}

std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

class FileSource : public AudioSource {
public:
    FileSource(SNDFILE* file, StreamInfo info) : file_(file) { info_ = std::move(info); }
    ~FileSource() override { sf_close(file_); }
    std::int64_t read(float* interleaved, int frames) override {
        const sf_count_t n = sf_readf_float(file_, interleaved, frames);
        return n == 0 && sf_error(file_) != SF_ERR_NO_ERROR ? -1 : n;
    }
    std::int64_t read(double* interleaved, int frames) override {
        const sf_count_t n = sf_readf_double(file_, interleaved, frames);
        return n == 0 && sf_error(file_) != SF_ERR_NO_ERROR ? -1 : n;
    }

private:
    SNDFILE* file_;
};

class MemorySource : public AudioSource {
public:
    MemorySource(std::vector<double> samples, StreamInfo info) : samples_(std::move(samples)) {
        info_ = std::move(info);
    }
    std::int64_t read(float* interleaved, int frames) override { return copy(interleaved, frames); }
    std::int64_t read(double* interleaved, int frames) override { return copy(interleaved, frames); }

private:
    template <typename T>
    std::int64_t copy(T* out, int frames) {
        const std::size_t ch = static_cast<std::size_t>(info_.channels);
        const std::size_t left = (samples_.size() - position_) / ch;
        const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < n * ch; ++i) out[i] = static_cast<T>(samples_[position_ + i]);
        position_ += n * ch;
        return static_cast<std::int64_t>(n);
    }
    std::vector<double> samples_;
    std::size_t position_ = 0;
};

}  // namespace

std::unique_ptr<AudioSource> openAudioFile(const std::string& path, std::string& error) {
    // libsndfile's own messages for these are vague; say what is wrong.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot read '" + path + "': it is a directory";
        return nullptr;
    }
    if (access(path.c_str(), R_OK) != 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    SF_INFO sfinfo;
    std::memset(&sfinfo, 0, sizeof sfinfo);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sfinfo);
    if (file == nullptr) {
        error = "cannot read '" + path + "': not an audio file libsndfile knows (" + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    const char* container = containerName(sfinfo.format & SF_FORMAT_TYPEMASK);
    StreamInfo info;
    if (container == nullptr) {
        sf_close(file);
        error = "unsupported file format in '" + path + "' (mavrel-render reads WAV, AIFF and FLAC)";
        return nullptr;
    }
    if (!subtypeFromSndfile(sfinfo.format & SF_FORMAT_SUBMASK, info.subtype)) {
        sf_close(file);
        error = "unsupported sample format in '" + path +
                "' (mavrel-render reads 16/24/32-bit integer and 32/64-bit float samples)";
        return nullptr;
    }
    if (sfinfo.channels < 1 || sfinfo.samplerate < 1) {
        sf_close(file);
        error = "unsupported channel count or sample rate in '" + path + "'";
        return nullptr;
    }
    info.channels = sfinfo.channels;
    info.sampleRate = sfinfo.samplerate;
    info.frames = sfinfo.frames;
    info.description = std::string(container) + ", " + subtypeDescription(info.subtype);
    return std::make_unique<FileSource>(file, std::move(info));
}

std::unique_ptr<AudioSource> memorySource(std::vector<double> interleaved, int channels, int sampleRate,
                                          std::string description) {
    StreamInfo info;
    info.channels = channels;
    info.sampleRate = sampleRate;
    info.frames = static_cast<std::int64_t>(interleaved.size() / static_cast<std::size_t>(channels));
    info.subtype = Subtype::Float;
    info.description = std::move(description);
    return std::make_unique<MemorySource>(std::move(interleaved), std::move(info));
}

int containerForPath(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == "wav" || ext == "wave") return SF_FORMAT_WAV;
    if (ext == "aif" || ext == "aiff") return SF_FORMAT_AIFF;
    if (ext == "flac") return SF_FORMAT_FLAC;
    return 0;
}

AudioSink::~AudioSink() { discard(); }

bool AudioSink::open(const std::string& path, int channels, int sampleRate, Subtype subtype,
                     std::string& error) {
    path_ = path;
    const int container = containerForPath(path);
    if (container == 0) {
        error = "cannot tell the output format from '" + path + "' (use a .wav, .aiff or .flac name)";
        return false;
    }
    SF_INFO sfinfo;
    std::memset(&sfinfo, 0, sizeof sfinfo);
    sfinfo.channels = channels;
    sfinfo.samplerate = sampleRate;
    sfinfo.format = container | sndfileSubtype(subtype);
    if (!sf_format_check(&sfinfo)) {
        error = std::string(containerName(container)) + " cannot hold " + subtypeDescription(subtype) +
                " samples with " + std::to_string(channels) + " channel(s) at " + std::to_string(sampleRate) +
                " Hz; choose another --subtype or output type";
        return false;
    }
    if (!temp_.create(path, error)) return false;
    file_ = sf_open_fd(temp_.fd(), SFM_WRITE, &sfinfo, SF_FALSE);
    if (file_ == nullptr) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        temp_.discard();
        return false;
    }
    // Integer files clip overs rather than wrap them round.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool AudioSink::write(const float* interleaved, int frames, std::string& error) {
    if (sf_writef_float(file_, interleaved, frames) != frames) {
        error = "cannot write '" + path_ + "': " + sf_strerror(file_);
        return false;
    }
    return true;
}

bool AudioSink::write(const double* interleaved, int frames, std::string& error) {
    if (sf_writef_double(file_, interleaved, frames) != frames) {
        error = "cannot write '" + path_ + "': " + sf_strerror(file_);
        return false;
    }
    return true;
}

bool AudioSink::commit(std::string& error) {
    // libsndfile finishes the header on close; a failure there (a full disk)
    // must not become a renamed, truncated file.
    const int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0) {
        error = "cannot write '" + path_ + "': " + sf_error_number(rc);
        temp_.discard();
        return false;
    }
    if (fsync(temp_.fd()) != 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(errno);
        temp_.discard();
        return false;
    }
    return temp_.commit(error);
}

void AudioSink::discard() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    temp_.discard();
}

}  // namespace mavrel::render
