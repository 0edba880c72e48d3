/*
 * Reads and writes the renderer's audio through libsndfile. openAudioFile() turns a path or
 * standard input into a regular-file descriptor, copying a pipe to a temporary first, and
 * openAudioDescriptor() accepts a few containers and sample types and returns a source that owns
 * the descriptor. memorySource() offers samples already in memory through the same interface. On
 * the way out, AudioSink::open() picks a container and directs libsndfile's output into a
 * temporary through the io callbacks, write() keeps count against the size limit of WAV and AIFF,
 * and commit() finishes the file; a sink that is not committed discards its temporary.
 */
#include "tools/render/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/render/quiet_stderr.h"

namespace mavrel::render {
namespace {

// Doubles as the list of accepted containers: null means the format is refused on reading. The
// argument must already be masked with SF_FORMAT_TYPEMASK, as a sample type left in the value
// would match no case.
const char* containerName(int major) {
    switch (major) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return "WAV";
        case SF_FORMAT_RF64: return "RF64";
        case SF_FORMAT_W64: return "W64";
        case SF_FORMAT_AIFF: return "AIFF";
        case SF_FORMAT_FLAC: return "FLAC";
        default: return nullptr;
    }
}

// Returns false and leaves subtype untouched for encodings outside this list, such as mu-law, and
// the caller then refuses the file.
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
    // Reached only by a value outside the enumerators handled above.
    return 0;
}

// Size of one sample in the file, not in memory: a 24-bit sample takes 3 bytes. AudioSink::open()
// builds its bytes per frame from this, so a wrong size here would shift the 4 GiB check.
int bytesPerSample(Subtype subtype) {
    switch (subtype) {
        case Subtype::Pcm16: return 2;
        case Subtype::Pcm24: return 3;
        case Subtype::Pcm32:
        case Subtype::Float: return 4;
        case Subtype::Double: return 8;
    }
    return 8;
}

// Room kept for the header and its chunks beside the samples when a file is
// held to the classic limit (the largest libsndfile writes here, with 64
// channels, is well under a kilobyte).
constexpr std::uint64_t kHeaderRoom = 4096;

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

// The extension in lower case without its dot, or empty if there is none: "Take.WAV" gives "wav".
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "/mix.v2/take" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes;
    // hence the cast to unsigned char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A libsndfile reader over a descriptor the source owns.
class FileSource : public AudioSource {
public:
    // Takes over both the libsndfile handle and the descriptor under it; the caller must not close
    // either afterwards.
    FileSource(SNDFILE* file, int fd, StreamInfo info) : file_(file), fd_(fd) { info_ = std::move(info); }
    ~FileSource() override {
        // The handle goes first because it still refers to the descriptor. The file was opened
        // with SF_FALSE, so sf_close leaves fd open and it is closed here.
        sf_close(file_);
        close(fd_);
    }
    std::int64_t read(float* interleaved, int frames) override {
        const sf_count_t n = sf_readf_float(file_, interleaved, frames);
        // Returns the frames read, 0 at the end and -1 on an error. Frames that arrived before an
        // error are still returned, since -1 is given only when nothing was read.
        return n == 0 && sf_error(file_) != SF_ERR_NO_ERROR ? -1 : n;
    }
    std::int64_t read(double* interleaved, int frames) override {
        const sf_count_t n = sf_readf_double(file_, interleaved, frames);
        return n == 0 && sf_error(file_) != SF_ERR_NO_ERROR ? -1 : n;
    }

private:
    SNDFILE* file_;
    int fd_;
};

// libsndfile's internal code for "File does not exist or is not a regular
// file": it reports it when its MPEG decoder gives up on a damaged file, even
// though the descriptor it was given is an open regular file.
constexpr int kSndfileBadFile = 7;
// Its internal code for "SF_INFO struct incomplete": the header gave a
// sample rate it cannot hold (0, or more than an int holds).
constexpr int kSndfileIncompleteInfo = 24;

// The sample rate libsndfile read from the header of the file it just
// refused, from its parse log (" Sample rate :   -294967296"); the header's
// 32 bits, so a rate above 2^31 reads as what the file says.
bool refusedSampleRate(std::uint32_t& rate) {
    // With a null handle libsndfile gives the log of the last failed open, so this must run before
    // another file is opened.
    char log[4096] = {};
    sf_command(nullptr, SFC_GET_LOG_INFO, log, sizeof log);
    const char* line = std::strstr(log, " Sample rate :");
    long long value = 0;
    if (line == nullptr || std::sscanf(line, " Sample rate : %lld", &value) != 1) return false;
    // The log prints the 32 header bits as a signed number, and the cast restores them: -294967296
    // becomes 4294967296 - 294967296 = 4000000000.
    rate = static_cast<std::uint32_t>(value);
    return true;
}

// Why libsndfile would not open a file it was given open, in words that are
// true for that case.
std::string openFailure(int code) {
    switch (code) {
        case SF_ERR_UNRECOGNISED_FORMAT: return "not an audio file libsndfile knows";
        case SF_ERR_SYSTEM: return sf_error_number(code);
        case SF_ERR_MALFORMED_FILE: return "a damaged audio file";
        case SF_ERR_UNSUPPORTED_ENCODING: return "an audio encoding libsndfile does not read";
        case kSndfileBadFile:
            return "not an audio file libsndfile can decode (damaged, or data of a kind it does not read)";
        case kSndfileIncompleteInfo: {
            std::uint32_t rate = 0;
            // 0x7fffffff is the largest int. A rate within range means something else was
            // incomplete, so the general message is used.
            if (refusedSampleRate(rate) && (rate == 0 || rate > 0x7fffffffu)) {
                return "its sample rate is out of range (the header gives " + std::to_string(rate) + " Hz)";
            }
            return std::string("not an audio file libsndfile can read (") + sf_error_number(code) + ")";
        }
        default: return std::string("not an audio file libsndfile can read (") + sf_error_number(code) + ")";
    }
}

// Input that cannot be read twice or seeked (a pipe, a FIFO, a terminal) is
// first copied whole into a temporary, so libsndfile sees an ordinary file.
int spoolToTemporary(int in, int& err) {
    // Returns a descriptor placed at the start of the copy, or -1 with the cause in err. The input
    // descriptor stays open and remains the caller's to close.
    const int spool = openUnnamedTemporary();
    if (spool < 0) {
        err = errno;
        return -1;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        // A signal can interrupt a read before any data arrives; that is no failure, so the read
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved before close, which may overwrite it.
            err = errno;
            close(spool);
            return -1;
        }
        if (n == 0) break;
        // write may take only part of the block, so the loop goes on from the first byte not yet
        // written. Of 65536 bytes with 40000 taken, the next write offers 25536.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(spool, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                err = errno;
                close(spool);
                return -1;
            }
            done += w;
        }
    }
    // Copying left the offset at the end, and libsndfile starts reading at the current position.
    if (lseek(spool, 0, SEEK_SET) != 0) {
        err = errno;
        close(spool);
        return -1;
    }
    return spool;
}

// The five io functions are the callbacks AudioSink::open() gives libsndfile; user is the sink's
// DescriptorIo. The length is asked of the file each time because it grows as samples are written.
sf_count_t ioLength(void* user) {
    struct stat st;
    return fstat(static_cast<DescriptorIo*>(user)->fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t ioSeek(sf_count_t offset, int whence, void* user) {
    auto* io = static_cast<DescriptorIo*>(user);
    const off_t at = lseek(io->fd, offset, whence);
    // libsndfile sees only the return value, so the system's reason is kept aside for
    // writeFailure() and commit().
    if (at < 0) io->lastError = errno;
    return at;
}

// Loops so that a short count means the end of the file or an error, not merely a partial read.
sf_count_t ioRead(void* ptr, sf_count_t count, void* user) {
    auto* io = static_cast<DescriptorIo*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(io->fd, static_cast<char*>(ptr) + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        // Only a negative result is an error; 0 is the end of the file and leaves lastError alone.
        if (n < 0) io->lastError = errno;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// Returns fewer bytes than asked only after an error, whose errno is then in lastError. A full
// disk is thus reported as such, not as a general libsndfile failure.
sf_count_t ioWrite(const void* ptr, sf_count_t count, void* user) {
    auto* io = static_cast<DescriptorIo*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(io->fd, static_cast<const char*>(ptr) + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            io->lastError = errno;
            break;
        }
        done += n;
    }
    return done;
}

sf_count_t ioTell(void* user) { return lseek(static_cast<DescriptorIo*>(user)->fd, 0, SEEK_CUR); }

// Serves interleaved samples held as doubles, in either precision. Both read() overloads share
// position_, so mixing them continues through the same stream.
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
        // Whole frames left: with 10 stereo samples and position_ at 4, (10 - 4) / 2 = 3. An
        // incomplete last frame is not served, and at the end the count is 0.
        const std::size_t left = (samples_.size() - position_) / ch;
        const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(frames));
        // Reading as float rounds each double to single precision; reading as double returns it
        // unchanged.
        for (std::size_t i = 0; i < n * ch; ++i) out[i] = static_cast<T>(samples_[position_ + i]);
        position_ += n * ch;
        return static_cast<std::int64_t>(n);
    }
    std::vector<double> samples_;
    std::size_t position_ = 0;
};

}  // namespace

// Returns null with error set if the input cannot be used. Messages call the input by name, which
// is the quoted path or "standard input".
std::unique_ptr<AudioSource> openAudioFile(const std::string& path, std::string& error) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? std::string("standard input") : "'" + path + "'";
    // Standard input is duplicated so that the source can close its own descriptor without closing
    // the process's. F_DUPFD_CLOEXEC and O_CLOEXEC keep either one from passing to programs
    // started later.
    int fd = standardInput ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    // Opening a directory for reading succeeds on POSIX systems, so it has to be caught here.
    if (S_ISDIR(st.st_mode)) {
        error = "cannot read " + name + ": it is a directory";
        close(fd);
        return nullptr;
    }
    // The test is on the kind of file, not on the name: standard input redirected from a regular
    // file is read in place, while a named FIFO is copied.
    if (!S_ISREG(st.st_mode)) {
        int err = 0;
        const int spool = spoolToTemporary(fd, err);
        // The copy replaces the original, which is closed whether or not the copying worked; err
        // already holds the cause.
        close(fd);
        if (spool < 0) {
            error = "cannot read " + name + ": " + std::strerror(err);
            return nullptr;
        }
        fd = spool;
    }
    return openAudioDescriptor(fd, name, error);
}

// Takes ownership of fd on every path: it is closed on failure and otherwise passes to the
// FileSource. name is used only in messages and must come already quoted if it needs quotes.
std::unique_ptr<AudioSource> openAudioDescriptor(int fd, const std::string& name, std::string& error) {
    SF_INFO sfinfo;
    // libsndfile requires the format field to be zero when it opens an ordinary file for reading.
    std::memset(&sfinfo, 0, sizeof sfinfo);
    QuietStderr quiet;
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &sfinfo, SF_FALSE);
    if (file == nullptr) {
        // There is no handle after a failed open, so the error is read with a null one.
        error = "cannot read " + name + ": " + openFailure(sf_error(nullptr));
        close(fd);
        return nullptr;
    }
    // From here on both the handle and the descriptor are open, so each refusal has to release
    // both, handle first.
    auto reject = [&](const std::string& message) {
        sf_close(file);
        close(fd);
        error = message;
        return nullptr;
    };
    // The format packs container and sample type into separate bits, and each mask picks out one
    // of them.
    const char* container = containerName(sfinfo.format & SF_FORMAT_TYPEMASK);
    StreamInfo info;
    if (container == nullptr) {
        return reject("unsupported file format in " + name + " (mavrel-render reads WAV, RF64, W64, AIFF and FLAC)");
    }
    if (!subtypeFromSndfile(sfinfo.format & SF_FORMAT_SUBMASK, info.subtype)) {
        return reject("unsupported sample format in " + name +
                      " (mavrel-render reads 16/24/32-bit integer and 32/64-bit float samples)");
    }
    if (sfinfo.channels < 1 || sfinfo.samplerate < 1) {
        return reject("unsupported channel count or sample rate in " + name);
    }
    info.channels = sfinfo.channels;
    info.sampleRate = sfinfo.samplerate;
    // This is the count the header announces. The real length can differ, which is why AudioSink
    // checks again while writing.
    info.frames = sfinfo.frames;
    info.description = std::string(container) + ", " + subtypeDescription(info.subtype);
    return std::make_unique<FileSource>(file, fd, std::move(info));
}

// channels must be at least 1, because it divides the sample count. Any remainder is dropped from
// frames: 7 samples in stereo count as 3 frames.
std::unique_ptr<AudioSource> memorySource(std::vector<double> interleaved, int channels, int sampleRate,
                                          std::string description) {
    StreamInfo info;
    info.channels = channels;
    info.sampleRate = sampleRate;
    info.frames = static_cast<std::int64_t>(interleaved.size() / static_cast<std::size_t>(channels));
    // The stream is described as 32-bit float although the samples are held as doubles.
    info.subtype = Subtype::Float;
    info.description = std::move(description);
    return std::make_unique<MemorySource>(std::move(interleaved), std::move(info));
}

// Returns 0 when the extension names no format that can be written. Standard output has no name to
// go by, so it gets WAV.
int containerForPath(const std::string& path) {
    if (path == "-") return SF_FORMAT_WAV;
    const std::string ext = lowerExtension(path);
    if (ext == "wav" || ext == "wave") return SF_FORMAT_WAV;
    if (ext == "aif" || ext == "aiff") return SF_FORMAT_AIFF;
    if (ext == "flac") return SF_FORMAT_FLAC;
    return 0;
}

namespace {

// A FIFO or device named without an extension gets WAV, as standard output
// does; the name of a file still has to say what it holds.
int streamDefault(const std::string& path) {
    struct stat st;
    // A path that does not exist yet fails stat and is not a stream, so a new file without an
    // extension is refused rather than made WAV.
    const bool stream = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    return stream && lowerExtension(path).empty() ? SF_FORMAT_WAV : 0;
}

}  // namespace

// A sink destroyed before commit(), for instance after a failed write, drops its partial output.
AudioSink::~AudioSink() { discard(); }

std::string AudioSink::name() const { return path_ == "-" ? std::string("standard output") : "'" + path_ + "'"; }

// Prefers the errno saved by the callbacks, which names the real cause, to libsndfile's own text.
// file may be null, when the open itself failed.
std::string AudioSink::writeFailure(SNDFILE* file) const {
    return io_.lastError != 0 ? std::strerror(io_.lastError) : sf_strerror(file);
}

// A known extension wins; the kind of file at the path is looked at only when the name gives no
// format.
int outputContainer(const std::string& path) {
    return containerForPath(path) != 0 ? containerForPath(path) : streamDefault(path);
}

// Settles the format and checks that it fits before creating the temporary, so a refused request
// creates none. expectedFrames may be 0 or negative when the length is unknown.
bool AudioSink::open(const std::string& path, int channels, int sampleRate, Subtype subtype,
                     std::int64_t expectedFrames, std::string& error) {
    path_ = path;
    const int container = outputContainer(path);
    struct stat st;
    if (container == 0 && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Its name says no format either, but the folder is what is wrong.
        error = "cannot write '" + path + "': it is a directory";
        return false;
    }
    if (container == 0) {
        error = "cannot tell the output format from '" + path + "' (use a .wav, .aiff or .flac name)";
        return false;
    }
    SF_INFO sfinfo;
    std::memset(&sfinfo, 0, sizeof sfinfo);
    sfinfo.channels = channels;
    sfinfo.samplerate = sampleRate;
    sfinfo.format = container | sndfileSubtype(subtype);
    // Refuses pairs the container cannot hold, such as FLAC with float samples.
    if (!sf_format_check(&sfinfo)) {
        error = std::string(containerName(container)) + " cannot hold " + subtypeDescription(subtype) +
                " samples with " + std::to_string(channels) + " channel(s) at " + std::to_string(sampleRate) +
                " Hz; choose another --subtype or output type";
        return false;
    }
    // Stereo 24-bit gives 2 * 3 = 6 bytes per frame.
    bytesPerFrame_ = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bytesPerSample(subtype));
    written_ = 0;
    classicContainer_ = nullptr;
    // Only these two keep 32-bit sizes. classicContainer_ stays null for FLAC, which turns off the
    // running check in withinClassicLimit().
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_AIFF) {
        classicContainer_ = containerName(container);
        // An unknown length counts as 0 and so fits; withinClassicLimit() then catches an output
        // that grows too long.
        const std::uint64_t frames = expectedFrames > 0 ? static_cast<std::uint64_t>(expectedFrames) : 0;
        // Dividing the limit avoids the overflow that multiplying a huge frame count could cause.
        // If the limit is 4294967296 bytes, 6-byte frames fit up to (4294967296 - 4096) / 6 =
        // 715827200.
        const bool fits = frames <= (classicLimit_ - kHeaderRoom) / bytesPerFrame_;
        if (!fits && container == SF_FORMAT_AIFF) {
            error = "cannot write " + name() + ": " + std::to_string(frames) + " frames of " +
                    subtypeDescription(subtype) +
                    " samples pass the 4 GiB an AIFF file can hold; write .wav (as RF64) or .flac";
            return false;
        }
        // RF64 is WAV with 64-bit sizes; a file that fits stays plain WAV.
        if (!fits) {
            sfinfo.format = SF_FORMAT_RF64 | sndfileSubtype(subtype);
            classicContainer_ = nullptr;
        }
    }
    if (!temp_.create(path, error)) return false;
    // libsndfile keeps the address of io_ and hands it to each callback, so the sink must stay
    // where it is in memory while file_ is open. The table of callbacks is copied and may be
    // local.
    io_.fd = temp_.fd();
    io_.lastError = 0;
    SF_VIRTUAL_IO io = {ioLength, ioSeek, ioRead, ioWrite, ioTell};
    file_ = sf_open_virtual(&io, SFM_WRITE, &sfinfo, &io_);
    if (file_ == nullptr) {
        error = "cannot write " + name() + ": " + writeFailure(nullptr);
        temp_.discard();
        return false;
    }
    // Integer files clip overs rather than wrap them round.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk of a float file records the second it was written: the
    // same render must give the same bytes every run.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

// A WAV or AIFF input that held more frames than its header announced could
// still carry its output past the limit: the render stops there.
bool AudioSink::withinClassicLimit(int frames, std::string& error) {
    // Counted before the block is written, so the block that would cross the limit is refused
    // whole. The total keeps that block, so later writes are refused as well.
    written_ += static_cast<std::uint64_t>(frames) * bytesPerFrame_;
    if (classicContainer_ == nullptr || written_ <= classicLimit_ - kHeaderRoom) return true;
    error = "cannot write " + name() +
            ": the input held more than its header announced, and the output would pass the 4 GiB a " +
            classicContainer_ + " file can hold; write .flac";
    return false;
}

// Samples are interleaved, and libsndfile converts them to the file's sample type. A short count
// is a failure; the caller should then drop the sink instead of committing it.
bool AudioSink::write(const float* interleaved, int frames, std::string& error) {
    if (!withinClassicLimit(frames, error)) return false;
    if (sf_writef_float(file_, interleaved, frames) != frames) {
        error = "cannot write " + name() + ": " + writeFailure(file_);
        return false;
    }
    return true;
}

bool AudioSink::write(const double* interleaved, int frames, std::string& error) {
    if (!withinClassicLimit(frames, error)) return false;
    if (sf_writef_double(file_, interleaved, frames) != frames) {
        error = "cannot write " + name() + ": " + writeFailure(file_);
        return false;
    }
    return true;
}

// To be called once, after the last write. Each step must succeed before the next, and a failed
// close or sync discards the temporary.
bool AudioSink::commit(std::string& error) {
    // libsndfile finishes the header on close; a failure there (a full disk)
    // must not become a renamed, truncated file.
    const int rc = sf_close(file_);
    // Cleared even when the close failed, because the handle is gone either way and discard()
    // would otherwise close it a second time.
    file_ = nullptr;
    if (rc != 0) {
        error =
            "cannot write " + name() + ": " + (io_.lastError != 0 ? std::strerror(io_.lastError) : sf_error_number(rc));
        temp_.discard();
        return false;
    }
    // The data is forced to disk before the file takes its final name, so a crash cannot leave
    // that name on contents that were not yet stored.
    if (fsync(temp_.fd()) != 0) {
        error = "cannot write " + name() + ": " + std::strerror(errno);
        temp_.discard();
        return false;
    }
    return temp_.commit(error);
}

// Can run again after commit() or an earlier discard(), since file_ is then null and the close is
// skipped.
void AudioSink::discard() {
    if (file_ != nullptr) {
        // Closing may still write the header through io_.fd, so it comes before the temporary is
        // dropped. Its result is ignored because the output is being thrown away.
        sf_close(file_);
        file_ = nullptr;
    }
    temp_.discard();
}

}  // namespace mavrel::render
