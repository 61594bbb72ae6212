#include "waveform/decoder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <fmt/format.h>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "core/error.hpp"
#include "core/files.hpp"
#include "core/log.hpp"
#include "core/numtext.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "waveform/binning.hpp"
#include "waveform/decode_pool.hpp"

namespace qeb::waveform {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The failure texts of one variant.
struct Texts {
    const char* avi;
    const char* open;
    const char* probe;
    const char* no_track;
    const char* no_channels;
    const char* decoder;
    const char* reset;
    const char* read;
    const char* decode;
    const char* no_samples;
};

constexpr Texts kMixTexts{
    "AVI video files are not supported for waveform. Use WAV, MP3, M4A, or TRM, or extract audio first.",
    "Failed to open audio: ",
    "Failed to probe format: ",
    "No audio track with sample rate",
    "Unknown channels",
    "Failed to create decoder: ",
    "Decoder reset required",
    "Error reading packet: ",
    "Decode error: ",
    "No audio samples decoded",
};

constexpr Texts kChannelTexts{
    "AVI not supported for per-channel waveform",
    "Failed to open: ",
    "Probe failed: ",
    "No audio track",
    "No channels",
    "Decoder: ",
    "Decoder reset",
    "Read error: ",
    "Decode: ",
    "No samples",
};

std::string av_error_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(err, buf, sizeof buf) < 0) return fmt::format("Unknown error {}", err);
    return buf;
}

[[noreturn]] void fail(const char* prefix, const std::string& cause) { throw Error(std::string(prefix) + cause); }

void quiet_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// ---------------------------------------------------------------------------------------------
// Our own reader over an opened file descriptor.

constexpr int kReadBufferSize = 65536;

int read_packet(void* opaque, std::uint8_t* buf, int size) {
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return AVERROR_EOF;
        if (errno == EINTR) continue;
        return AVERROR(errno);
    }
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<std::int64_t>(r);
}

// Everything one pass over the file holds, released in reverse order.
struct Source {
    int fd = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;

    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
    }
};

struct Track {
    int index = -1;
    int sample_rate = 0;
    int channels = 0;
    // The container's own length in frames, when it states one (only a guess for binning).
    std::optional<std::int64_t> predicted_frames;
};

// Opens the file, probes the container, chooses the audio track and makes its decoder.
Track open_track(Source& src, const std::string& path, const Texts& t) {
    // Regular files only: a FIFO would block the open, a device would be decoded for ever.
    InputFile in = open_input_file(path);
    if (!in.ok()) fail(t.open, file_error_text(in.err));
    src.fd = in.fd.release();

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferSize));
    if (!buffer) throw std::bad_alloc();
    src.io = avio_alloc_context(buffer, kReadBufferSize, 0, &src.fd, read_packet, nullptr, seek);
    if (!src.io) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    src.fmt = avformat_alloc_context();
    if (!src.fmt) throw std::bad_alloc();
    src.fmt->pb = src.io;

    // The name only serves as the extension hint of the probe; it is never opened.
    std::string hint = "input";
    if (auto ext = file_extension(path)) hint += "." + *ext;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "format_whitelist", kAllowedContainers, 0);
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int r = avformat_open_input(&src.fmt, hint.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) fail(t.probe, av_error_text(r));  // src.fmt is freed and null now

    auto first_with_rate = [&]() -> int {
        for (unsigned i = 0; i < src.fmt->nb_streams; ++i) {
            if (src.fmt->streams[i]->codecpar->sample_rate > 0) return static_cast<int>(i);
        }
        return -1;
    };
    int idx = first_with_rate();
    // Raw streams (ADTS AAC) state their parameters only in the packets: read a little to learn
    // them. Containers with headers never need this.
    if (idx < 0 || src.fmt->streams[idx]->codecpar->ch_layout.nb_channels == 0) {
        if (avformat_find_stream_info(src.fmt, nullptr) >= 0) idx = first_with_rate();
    }
    if (idx < 0) throw Error(t.no_track);
    AVStream* st = src.fmt->streams[idx];
    const AVCodecParameters* par = st->codecpar;
    if (par->ch_layout.nb_channels <= 0) throw Error(t.no_channels);

    Track tr;
    tr.index = idx;
    tr.sample_rate = par->sample_rate;
    tr.channels = par->ch_layout.nb_channels;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.num > 0) {
        tr.predicted_frames = av_rescale_q(st->duration, st->time_base, AVRational{1, tr.sample_rate});
    } else if (src.fmt->duration != AV_NOPTS_VALUE && src.fmt->duration > 0) {
        tr.predicted_frames = av_rescale(src.fmt->duration, tr.sample_rate, AV_TIME_BASE);
    }
    for (unsigned i = 0; i < src.fmt->nb_streams; ++i) {
        if (static_cast<int>(i) != idx) src.fmt->streams[i]->discard = AVDISCARD_ALL;
    }

    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) fail(t.decoder, av_error_text(AVERROR_DECODER_NOT_FOUND));
    src.dec = avcodec_alloc_context3(codec);
    if (!src.dec) throw std::bad_alloc();
    int e = avcodec_parameters_to_context(src.dec, par);
    if (e < 0) fail(t.decoder, av_error_text(e));
    src.dec->pkt_timebase = st->time_base;
    src.dec->thread_count = 1;
    e = avcodec_open2(src.dec, codec, nullptr);
    if (e < 0) fail(t.decoder, av_error_text(e));

    src.pkt = av_packet_alloc();
    src.frame = av_frame_alloc();
    if (!src.pkt || !src.frame) throw std::bad_alloc();
    return tr;
}

// ---------------------------------------------------------------------------------------------
// Sample conversion: integers of b bits scaled by 2^-(b-1), unsigned centred first, so full
// scale is +-1.0; doubles narrowed.

template <class T>
inline float to_f32(T x);
template <>
inline float to_f32<std::uint8_t>(std::uint8_t x) {
    return static_cast<float>(static_cast<int>(x) - 128) * (1.0f / 128.0f);
}
template <>
inline float to_f32<std::int16_t>(std::int16_t x) {
    return static_cast<float>(x) * (1.0f / 32768.0f);
}
template <>
inline float to_f32<std::int32_t>(std::int32_t x) {
    return static_cast<float>(x) * 0x1p-31f;
}
template <>
inline float to_f32<std::int64_t>(std::int64_t x) {
    return static_cast<float>(x) * 0x1p-63f;
}
template <>
inline float to_f32<float>(float x) {
    return x;
}
template <>
inline float to_f32<double>(double x) {
    return static_cast<float>(x);
}

// Builds the mono series of one decoded buffer whose channel count is the track's.
//  mix:     out[i] = (0.0f + s[i][0] + ... + s[i][C-1]) / C, in 32-bit floats, channels in order
//  channel: out[i] = s[i][channel]
template <class T>
void mono_from(const AVFrame* f, bool planar, int channels, int channel, std::vector<float>& out) {
    const int n = f->nb_samples;
    out.resize(static_cast<std::size_t>(n));
    float* o = out.data();
    auto sample_ptr = [&](int c) -> const T* {
        return planar ? reinterpret_cast<const T*>(f->extended_data[c]) : reinterpret_cast<const T*>(f->extended_data[0]) + c;
    };
    const int step = planar ? 1 : channels;
    if (channel >= 0) {
        const T* p = sample_ptr(channel);
        for (int i = 0; i < n; ++i) o[i] = to_f32<T>(p[static_cast<std::ptrdiff_t>(i) * step]);
        return;
    }
    for (int i = 0; i < n; ++i) o[i] = 0.0f;
    for (int c = 0; c < channels; ++c) {
        const T* p = sample_ptr(c);
        for (int i = 0; i < n; ++i) o[i] += to_f32<T>(p[static_cast<std::ptrdiff_t>(i) * step]);
    }
    const auto cf = static_cast<float>(channels);
    for (int i = 0; i < n; ++i) o[i] /= cf;
}

// Interleaves a buffer of any layout into 32-bit floats (the rare path: a buffer whose channel
// count differs from the track's).
template <class T>
void interleave(const AVFrame* f, bool planar, int fch, std::vector<float>& out) {
    const int n = f->nb_samples;
    out.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(fch));
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < fch; ++c) {
            const T v = planar ? reinterpret_cast<const T*>(f->extended_data[c])[i]
                               : reinterpret_cast<const T*>(f->extended_data[0])[static_cast<std::ptrdiff_t>(i) * fch + c];
            out[static_cast<std::size_t>(i) * static_cast<std::size_t>(fch) + static_cast<std::size_t>(c)] = to_f32<T>(v);
        }
    }
}

template <class Fn>
bool dispatch_format(int format, Fn&& fn) {
    switch (static_cast<AVSampleFormat>(format)) {
        case AV_SAMPLE_FMT_U8: fn(std::uint8_t{}, false); return true;
        case AV_SAMPLE_FMT_U8P: fn(std::uint8_t{}, true); return true;
        case AV_SAMPLE_FMT_S16: fn(std::int16_t{}, false); return true;
        case AV_SAMPLE_FMT_S16P: fn(std::int16_t{}, true); return true;
        case AV_SAMPLE_FMT_S32: fn(std::int32_t{}, false); return true;
        case AV_SAMPLE_FMT_S32P: fn(std::int32_t{}, true); return true;
        case AV_SAMPLE_FMT_S64: fn(std::int64_t{}, false); return true;
        case AV_SAMPLE_FMT_S64P: fn(std::int64_t{}, true); return true;
        case AV_SAMPLE_FMT_FLT: fn(float{}, false); return true;
        case AV_SAMPLE_FMT_FLTP: fn(float{}, true); return true;
        case AV_SAMPLE_FMT_DBL: fn(double{}, false); return true;
        case AV_SAMPLE_FMT_DBLP: fn(double{}, true); return true;
        default: return false;
    }
}

struct PassResult {
    std::int64_t frames = 0;
    std::optional<BinnedPeaks> peaks;
};

// Where the mono series goes, one decoded buffer at a time.
using SampleSink = std::function<void(std::span<const float>)>;

class Pass {
public:
    Pass(const Texts& t, int channels, int channel, const SampleSink& sink)
        : t_(t), channels_(channels), channel_(channel), sink_(sink) {}

    // Reads every packet of the opened track and decodes its frames into the sink. A packet that cannot be decoded fails the decode,
    // except the very last one: a recording cut short ends in a partial frame, which the
    // demuxer hands over whole and the decoder refuses; that is the end of the stream.
    void run(Source& src, int track_index) {
        int pending = 0;  // decode failure of the latest packet, reported unless it was the last
        for (;;) {
            const int r = av_read_frame(src.fmt, src.pkt);
            if (r == AVERROR_EOF) break;
            if (pending < 0) fail(t_.decode, av_error_text(pending));
            if (r == AVERROR_INPUT_CHANGED) throw Error(t_.reset);
            if (r < 0) fail(t_.read, av_error_text(r));
            if (src.pkt->stream_index != track_index) {
                av_packet_unref(src.pkt);
                continue;
            }
            const int s = avcodec_send_packet(src.dec, src.pkt);
            av_packet_unref(src.pkt);
            if (s < 0 && s != AVERROR(EAGAIN)) {
                pending = s;
                continue;
            }
            pending = drain(src);
        }
        const int s = avcodec_send_packet(src.dec, nullptr);
        if (s < 0 && s != AVERROR_EOF && pending == 0) fail(t_.decode, av_error_text(s));
        const int d = drain(src);
        if (d < 0 && pending == 0) fail(t_.decode, av_error_text(d));
    }

private:
    // Takes every frame the decoder has ready; returns 0 or the decoder's error.
    int drain(Source& src) {
        for (;;) {
            const int r = avcodec_receive_frame(src.dec, src.frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
            if (r < 0) return r;
            take(src.frame);
            av_frame_unref(src.frame);
        }
    }

public:
    // Converts one decoded buffer into the sink.
    void take(const AVFrame* f) {
        const int fch = f->ch_layout.nb_channels;
        if (f->nb_samples <= 0 || fch <= 0) return;
        bool known;
        if (fch == channels_) {
            known = dispatch_format(f->format, [&](auto tag, bool planar) {
                using T = decltype(tag);
                if constexpr (std::is_same_v<T, float>) {
                    // A plane of the wanted channel is the series itself.
                    if (planar && channel_ >= 0) {
                        sink_(std::span<const float>(reinterpret_cast<const float*>(f->extended_data[channel_]),
                                                            static_cast<std::size_t>(f->nb_samples)));
                        return;
                    }
                }
                mono_from<T>(f, planar, channels_, channel_, mono_);
                sink_(mono_);
            });
        } else {
            // L samples read C at a time, whatever the buffer's own layout.
            known = dispatch_format(f->format, [&](auto tag, bool planar) {
                using T = decltype(tag);
                interleave<T>(f, planar, fch, inter_);
            });
            if (known) {
                const std::size_t frames = inter_.size() / static_cast<std::size_t>(channels_);
                mono_.resize(frames);
                for (std::size_t i = 0; i < frames; ++i) {
                    const float* fr = inter_.data() + i * static_cast<std::size_t>(channels_);
                    if (channel_ >= 0) {
                        mono_[i] = fr[channel_];
                    } else {
                        float sum = 0.0f;
                        for (int c = 0; c < channels_; ++c) sum += fr[c];
                        mono_[i] = sum / static_cast<float>(channels_);
                    }
                }
                sink_(mono_);
            }
        }
        if (!known) fail(t_.decode, "unsupported sample format");
    }

private:
    const Texts& t_;
    int channels_;
    int channel_;  // -1: the mix
    const SampleSink& sink_;
    std::vector<float> mono_;
    std::vector<float> inter_;
};

// ---------------------------------------------------------------------------------------------
// The mix of a long file in segments decoded at once.
//
// Segment k owns the samples [S_k, S_k+1) of the series. Its worker seeks to a point a few
// packets before S_k, decodes those packets and drops their output (so the decoder's state, the
// MP3 bit reservoir and the transform overlap, is the one a serial decode has there), then keeps
// the samples of its range. A buffer's place in the series comes from its timestamp, so seeking
// is only used where the timestamps after a seek are exact:
//   - WAV: the demuxer computes the position from the timestamp;
//   - MP4/M4A: the demuxer has an index of every packet (but AAC, the usual codec there, stays
//     serial: see plan_segments);
//   - MP3: the demuxer only estimates (a frame off about half the time), so the frame starts are
//     found by reading the frame headers, and the worker seeks through index entries made from
//     them, which the demuxer then takes as exact;
//   - FLAC: frame headers carry their sample number.
// Every buffer must follow the previous one exactly, segments must meet exactly, and (except for
// WAV, whose packets are cut wherever a read starts) the packet where one segment ends must be
// one the next segment's worker read at the same position and timestamp. Anything else, any
// failure included, drops the segmented result and the serial decode runs instead.

struct NotExact {};

enum class SeekMode { None, Pcm, Indexed, Mp3Frames, Flac };

constexpr int kWarmupPackets = 8;

SeekMode seek_mode_of(const AVFormatContext* fmt) {
    const std::string name = fmt->iformat ? fmt->iformat->name : "";
    if (name == "wav") return SeekMode::Pcm;
    if (name.rfind("mov,", 0) == 0) return SeekMode::Indexed;
    if (name == "mp3") return SeekMode::Mp3Frames;
    if (name == "flac") return SeekMode::Flac;
    return SeekMode::None;
}

// Samples of `delta` timestamp units, when that is a whole number.
std::optional<std::int64_t> samples_of(std::int64_t delta, AVRational tb, int rate) {
    const __int128 num = static_cast<__int128>(delta) * rate * tb.num;
    if (num % tb.den != 0) return std::nullopt;
    return static_cast<std::int64_t>(num / tb.den);
}

// Byte offsets of the MPEG audio layer III frames from `first` on, read from their headers,
// until the first place that is not such a frame (tags at the end, damage).
std::vector<std::int64_t> mp3_frame_starts(int fd, std::int64_t first) {
    std::vector<std::int64_t> out;
    std::uint32_t ref = 0;  // version, layer and rate bits of the first frame
    std::int64_t pos = first;
    static constexpr int kRates[4][4] = {{11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};
    static constexpr int kKbpsV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int kKbpsV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    std::vector<unsigned char> buf(1 << 18);
    std::int64_t buf_at = 0;
    std::size_t buf_len = 0;
    for (;;) {
        if (pos < buf_at || pos + 4 > buf_at + static_cast<std::int64_t>(buf_len)) {
            const ssize_t n = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(pos));
            if (n < 4) break;
            buf_at = pos;
            buf_len = static_cast<std::size_t>(n);
        }
        const unsigned char* h = buf.data() + (pos - buf_at);
        const std::uint32_t w = (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
        if ((w & 0xFFE00000u) != 0xFFE00000u) break;
        const unsigned version = (w >> 19) & 3u;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const unsigned layer = (w >> 17) & 3u;    // 1: layer III
        const unsigned rate_index = (w >> 10) & 3u;
        const unsigned bitrate_index = (w >> 12) & 15u;
        if (version == 1 || layer != 1 || rate_index == 3 || bitrate_index == 0 || bitrate_index == 15) break;
        const std::uint32_t key = w & 0x001E0C00u;
        if (out.empty()) ref = key;
        if (key != ref) break;
        const int rate = kRates[version][rate_index];
        const int kbps = version == 3 ? kKbpsV1[bitrate_index] : kKbpsV2[bitrate_index];
        const int len = (version == 3 ? 144000 : 72000) * kbps / rate + static_cast<int>((w >> 9) & 1u);
        out.push_back(pos);
        pos += len;
    }
    return out;
}

struct Plan {
    int track = -1;
    int channels = 0;
    int sample_rate = 0;
    AVRational tb{0, 1};
    std::int64_t base_pts = 0;  // timestamp of the first decoded sample
    SeekMode mode = SeekMode::None;
    std::int64_t predicted = 0;
    std::vector<std::int64_t> starts;  // S_k; starts[0] == 0
    // Per segment (k > 0): where its worker seeks to, as a timestamp, and for MP3 the byte
    // offset of that frame and of the next one (made into index entries).
    std::vector<std::int64_t> seek_ts;
    std::vector<std::array<std::int64_t, 2>> seek_pos;
    std::int64_t frame_ticks = 0;  // MP3: the duration of a frame in timestamp units
};

// What one segment's worker hands back.
struct SegmentOut {
    std::optional<StreamingBinner> binner;
    std::int64_t first = -1;  // first sample kept; -1: none
    std::int64_t end = -1;    // one past the last sample kept
    bool reached_eof = false;
    std::pair<std::int64_t, std::int64_t> last_packet{-1, AV_NOPTS_VALUE};  // (pos, pts) of the last kept buffer's packet
    std::vector<std::pair<std::int64_t, std::int64_t>> head;  // (pos, pts) of the packets sent up to the first kept one
};

std::int64_t ticks_of(std::int64_t samples, AVRational tb, int rate) {
    return av_rescale_q(samples, AVRational{1, rate}, tb);
}

// Decodes packets until the first buffer holding samples; its timestamp is where the series
// begins.
std::optional<std::int64_t> first_buffer_pts(Source& src, int track, std::int64_t& first_packet_pos,
                                             std::int64_t& first_packet_pts, std::int64_t& first_packet_duration) {
    for (int packets = 0; packets < 64;) {
        if (av_read_frame(src.fmt, src.pkt) < 0) return std::nullopt;
        if (src.pkt->stream_index != track) {
            av_packet_unref(src.pkt);
            continue;
        }
        if (packets == 0) {
            first_packet_pos = src.pkt->pos;
            first_packet_pts = src.pkt->pts;
            first_packet_duration = src.pkt->duration;
        }
        ++packets;
        const int s = avcodec_send_packet(src.dec, src.pkt);
        av_packet_unref(src.pkt);
        if (s < 0) return std::nullopt;
        for (;;) {
            const int r = avcodec_receive_frame(src.dec, src.frame);
            if (r == AVERROR(EAGAIN)) break;
            if (r < 0) return std::nullopt;
            const std::int64_t pts = src.frame->pts;
            const int n = src.frame->nb_samples;
            av_frame_unref(src.frame);
            if (n > 0) return pts == AV_NOPTS_VALUE ? std::nullopt : std::optional<std::int64_t>(pts);
        }
    }
    return std::nullopt;
}

std::optional<Plan> plan_segments(const std::string& path, const Texts& t, const MixSegments& split) {
    if (!split.pool || split.segments < 2) return std::nullopt;
    Source src;
    const Track tr = open_track(src, path, t);
    if (!tr.predicted_frames) return std::nullopt;
    Plan plan;
    plan.track = tr.index;
    plan.channels = tr.channels;
    plan.sample_rate = tr.sample_rate;
    plan.tb = src.fmt->streams[tr.index]->time_base;
    plan.mode = seek_mode_of(src.fmt);
    plan.predicted = *tr.predicted_frames;
    if (plan.mode == SeekMode::None || plan.tb.num <= 0 || plan.tb.den <= 0) return std::nullopt;
    // AAC noise substitution draws from a generator that runs on from the first frame of the
    // file, so no warm-up after a seek gives the serial samples back.
    const AVCodecID codec = src.fmt->streams[tr.index]->codecpar->codec_id;
    if (codec == AV_CODEC_ID_AAC || codec == AV_CODEC_ID_AAC_LATM) return std::nullopt;
    const double min_frames = std::max(1.0, split.min_segment_seconds * tr.sample_rate);
    const auto n = static_cast<std::size_t>(
        std::min<double>(static_cast<double>(split.segments), std::floor(static_cast<double>(plan.predicted) / min_frames)));
    if (n < 2) return std::nullopt;

    std::int64_t pkt_pos = -1;
    std::int64_t pkt_pts = AV_NOPTS_VALUE;
    std::int64_t pkt_duration = 0;
    const auto base = first_buffer_pts(src, tr.index, pkt_pos, pkt_pts, pkt_duration);
    if (!base) return std::nullopt;
    plan.base_pts = *base;

    std::vector<std::int64_t> frames;  // MP3 frame starts
    std::int64_t frame_samples = 0;
    if (plan.mode == SeekMode::Mp3Frames) {
        if (pkt_pos < 0 || pkt_pts == AV_NOPTS_VALUE || pkt_duration <= 0) return std::nullopt;
        const auto fs = samples_of(pkt_duration, plan.tb, plan.sample_rate);
        if (!fs || *fs <= 0) return std::nullopt;
        frame_samples = *fs;
        plan.frame_ticks = pkt_duration;
        frames = mp3_frame_starts(src.fd, pkt_pos);
    }

    plan.starts.push_back(0);
    plan.seek_ts.push_back(0);
    plan.seek_pos.push_back({-1, -1});
    for (std::size_t k = 1; k < n; ++k) {
        const auto sk = static_cast<std::int64_t>(static_cast<__int128>(plan.predicted) * k / n);
        std::int64_t ts;
        std::array<std::int64_t, 2> pos{-1, -1};
        if (plan.mode == SeekMode::Mp3Frames) {
            // The frame holding sample sk (timestamps count from the first packet), less the warm-up.
            const auto first_sample = samples_of(plan.base_pts - pkt_pts, plan.tb, plan.sample_rate);
            if (!first_sample) return std::nullopt;
            const std::int64_t frame = (sk + *first_sample) / frame_samples - kWarmupPackets;
            if (frame < 1 || frame + 1 >= static_cast<std::int64_t>(frames.size())) break;
            ts = pkt_pts + frame * plan.frame_ticks;
            pos = {frames[static_cast<std::size_t>(frame)], frames[static_cast<std::size_t>(frame) + 1]};
        } else {
            // Half a second before the boundary holds more than the warm-up packets of any codec
            // read this way.
            ts = plan.base_pts + ticks_of(std::max<std::int64_t>(0, sk - tr.sample_rate / 2), plan.tb, plan.sample_rate);
        }
        plan.starts.push_back(sk);
        plan.seek_ts.push_back(ts);
        plan.seek_pos.push_back(pos);
    }
    if (plan.starts.size() < 2) return std::nullopt;
    return plan;
}

SegmentOut decode_segment(const std::string& path, const Texts& t, const Plan& plan, std::size_t k, std::int64_t bins,
                          const std::vector<std::int64_t>& candidates) {
    Source src;
    const Track tr = open_track(src, path, t);
    if (tr.index != plan.track || tr.channels != plan.channels || tr.sample_rate != plan.sample_rate) throw NotExact{};
    AVStream* st = src.fmt->streams[tr.index];
    if (st->time_base.num != plan.tb.num || st->time_base.den != plan.tb.den) throw NotExact{};
    // Some demuxers (WAV) hold back about 5 MB of packets to probe the codec once more; the
    // decoder is made already and keeps its codec whatever that finds, so every segment would pay
    // the memory for nothing.
    src.fmt->probesize = 32;
    const bool last = k + 1 == plan.starts.size();
    const std::int64_t from = plan.starts[k];
    const std::int64_t until = last ? std::numeric_limits<std::int64_t>::max() : plan.starts[k + 1];

    std::int64_t expect_first_pos = -1;
    if (k > 0) {
        const std::int64_t ts = plan.seek_ts[k];
        if (plan.mode == SeekMode::Mp3Frames) {
            // Two entries, so the demuxer seeks straight to the first instead of reading on from it.
            if (av_add_index_entry(st, plan.seek_pos[k][0], ts, 0, 0, AVINDEX_KEYFRAME) < 0 ||
                av_add_index_entry(st, plan.seek_pos[k][1], ts + plan.frame_ticks, 0, 0, AVINDEX_KEYFRAME) < 0) {
                throw NotExact{};
            }
            expect_first_pos = plan.seek_pos[k][0];
            if (av_seek_frame(src.fmt, tr.index, ts, AVSEEK_FLAG_BACKWARD) < 0) throw NotExact{};
        } else {
            if (avformat_seek_file(src.fmt, tr.index, std::numeric_limits<std::int64_t>::min(), ts, ts, 0) < 0) {
                throw NotExact{};
            }
        }
    }

    SegmentOut out;
    const std::int64_t from_pts = plan.base_pts + ticks_of(from, plan.tb, plan.sample_rate);
    std::int64_t keep_from = 0;
    std::int64_t keep_n = 0;
    const SampleSink sink = [&](std::span<const float> s) {
        out.binner->push(s.subspan(static_cast<std::size_t>(keep_from), static_cast<std::size_t>(keep_n)));
    };
    Pass pass(t, plan.channels, -1, sink);
    bool done = false;
    bool first_packet = true;
    int packets_sent = 0;
    std::int64_t cur_pos = -1;
    std::int64_t cur_pts = AV_NOPTS_VALUE;

    auto in_warmup = [&] { return k > 0 && out.first < 0 && packets_sent < kWarmupPackets; };
    auto drain = [&]() {
        for (;;) {
            const int r = avcodec_receive_frame(src.dec, src.frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) {
                // Damage in the warm-up (a frame whose reservoir lies before the seek point) is
                // expected; anywhere else the serial decode decides. (A damaged packet in the
                // warm-up is still caught: the segment before owns it.)
                if (in_warmup()) continue;
                throw NotExact{};
            }
            const AVFrame* f = src.frame;
            const int nb = f->nb_samples;
            if (nb > 0 && !done) {
                if (f->ch_layout.nb_channels != plan.channels || f->pts == AV_NOPTS_VALUE) throw NotExact{};
                const auto at = samples_of(f->pts - plan.base_pts, plan.tb, plan.sample_rate);
                if (!at) throw NotExact{};
                const std::int64_t a = *at;
                const std::int64_t b = a + nb;
                const std::int64_t lo = std::max(a, from);
                const std::int64_t hi = std::min(b, until);
                if (lo < hi) {
                    if (out.first < 0) {
                        if (lo != from) throw NotExact{};  // a gap before the first kept sample
                        out.first = lo;
                        out.end = lo;
                        out.binner.emplace(bins, candidates, lo);
                    } else if (a != out.end) {
                        throw NotExact{};  // buffers that overlap or leave a gap
                    }
                    keep_from = lo - a;
                    keep_n = hi - lo;
                    pass.take(f);
                    out.end = hi;
                    out.last_packet = {cur_pos, cur_pts};
                }
                if (b >= until) done = true;
            }
            av_frame_unref(src.frame);
        }
    };

    while (!done) {
        const int r = av_read_frame(src.fmt, src.pkt);
        if (r == AVERROR_EOF) {
            out.reached_eof = true;
            break;
        }
        if (r < 0) throw NotExact{};
        if (src.pkt->stream_index != tr.index) {
            av_packet_unref(src.pkt);
            continue;
        }
        if (k > 0 && src.pkt->pts == AV_NOPTS_VALUE) throw NotExact{};
        if (first_packet && expect_first_pos >= 0 &&
            (src.pkt->pos != expect_first_pos || src.pkt->pts != plan.seek_ts[k])) {
            throw NotExact{};
        }
        first_packet = false;
        // Packets wholly before the warm-up are not decoded at all.
        if (k > 0 && plan.mode != SeekMode::Mp3Frames && src.pkt->duration > 0 &&
            src.pkt->pts + src.pkt->duration * (kWarmupPackets + 1) <= from_pts) {
            av_packet_unref(src.pkt);
            continue;
        }
        cur_pos = src.pkt->pos;
        cur_pts = src.pkt->pts;
        if (out.first < 0) out.head.emplace_back(cur_pos, cur_pts);
        const int s = avcodec_send_packet(src.dec, src.pkt);
        av_packet_unref(src.pkt);
        ++packets_sent;
        if (s < 0) {
            if (in_warmup()) continue;
            throw NotExact{};
        }
        drain();
    }
    if (!done) {
        if (avcodec_send_packet(src.dec, nullptr) < 0) throw NotExact{};
        drain();
    }
    return out;
}

struct SegmentedResult {
    std::optional<BinnedPeaks> peaks;  // none: the frame count's block size was not a candidate
    std::int64_t frames = 0;
    std::size_t segments = 0;
};

// Runs the segments on the pool. The calling thread takes every segment no worker has started
// yet, so it never waits on a task still queued behind others (and the pool's tasks stay leaves).
std::optional<SegmentedResult> run_segments(const std::string& path, const Texts& t, const Plan& plan, std::int64_t bins,
                                            const std::vector<std::int64_t>& candidates, DecodePool& pool) {
    const std::size_t n = plan.starts.size();
    struct Shared {
        std::string path;
        const Texts* t;
        Plan plan;
        std::int64_t bins;
        std::vector<std::int64_t> candidates;
        std::unique_ptr<std::atomic<bool>[]> claimed;
        std::vector<std::optional<SegmentOut>> out;
        std::mutex m;
        std::condition_variable cv;
        std::size_t finished = 0;
    };
    auto sh = std::make_shared<Shared>();
    sh->path = path;
    sh->t = &t;
    sh->plan = plan;
    sh->bins = bins;
    sh->candidates = candidates;
    sh->claimed = std::make_unique<std::atomic<bool>[]>(n);
    sh->out.resize(n);
    auto run = [](const std::shared_ptr<Shared>& s, std::size_t k) {
        if (s->claimed[k].exchange(true)) return;
        std::optional<SegmentOut> r;
        try {
            r = decode_segment(s->path, *s->t, s->plan, k, s->bins, s->candidates);
        } catch (...) {
            r.reset();  // the serial decode runs instead and reports what is wrong
        }
        {
            std::lock_guard lock(s->m);
            s->out[k] = std::move(r);
            ++s->finished;
        }
        s->cv.notify_all();
    };
    for (std::size_t k = n; k-- > 1;) {
        try {
            pool.submit([sh, k, run] { run(sh, k); });
        } catch (const std::exception&) {
            break;  // no worker could start: this thread takes them all
        }
    }
    for (std::size_t k = 0; k < n; ++k) run(sh, k);
    {
        std::unique_lock lock(sh->m);
        sh->cv.wait(lock, [&] { return sh->finished == n; });
    }

    // Segments meet exactly, in order; an empty one is only allowed once the file has ended.
    std::optional<StreamingBinner> all;
    std::optional<std::pair<std::int64_t, std::int64_t>> prev_last;
    bool ended = false;
    for (std::size_t k = 0; k < n; ++k) {
        if (!sh->out[k]) return std::nullopt;
        SegmentOut& o = *sh->out[k];
        if (o.first < 0) {
            if (k == 0 || !ended) return std::nullopt;
            continue;
        }
        if (ended) return std::nullopt;
        if (k > 0) {
            if (plan.mode != SeekMode::Pcm) {
                bool met = false;
                for (const auto& h : o.head) met = met || (prev_last && h == *prev_last);
                if (!met) return std::nullopt;
            }
            if (!all->append(*o.binner)) return std::nullopt;
        } else {
            all = std::move(o.binner);
        }
        prev_last = o.last_packet;
        const bool last = k + 1 == n;
        if (!last && o.end != plan.starts[k + 1]) {
            if (!o.reached_eof) return std::nullopt;
            ended = true;
        }
    }
    if (!all) return std::nullopt;
    SegmentedResult res;
    res.frames = all->frames();
    res.segments = n;
    res.peaks = all->finish();
    return res;
}

// The whole decode of one variant. `channel` -1 means the mix.
WaveformPeaksDto decode(const std::string& path, const Texts& t, int channel, int channel_received,
                        std::int64_t bins, const MixSegments* split = nullptr, std::size_t* segments_used = nullptr) {
    quiet_library_once();
    const auto started = Clock::now();
    const bool mix = channel < 0;
    if (log::enabled()) {
        if (mix) {
            log::info(fmt::format("[qeb:waveform] mix_decode begin file={} bins_target={}", path, bins));
        } else {
            log::info(fmt::format("[qeb:waveform] channel_decode begin file={} channel_index={} bins_target={}", path,
                                  channel_received, bins));
        }
    }
    if (has_riff_avi_header(path)) throw Error(t.avi);

    std::int64_t frames = 0;
    int sample_rate = 0;
    std::optional<BinnedPeaks> peaks;
    std::vector<std::int64_t> candidates;
    Clock::time_point decode_started;
    Clock::time_point decode_ended;
    std::int64_t bin_ms = 0;
    if (segments_used) *segments_used = 1;
    if (mix && split && split->pool && split->segments > 1) {
        // Any failure here leaves it to the serial decode, which reports it in the Part's words.
        try {
            if (const auto plan = plan_segments(path, t, *split)) {
                decode_started = Clock::now();
                auto seg = run_segments(path, t, *plan, bins, StreamingBinner::candidates_around(plan->predicted, bins),
                                        *split->pool);
                if (seg && !seg->peaks) {
                    seg = run_segments(path, t, *plan, bins, {block_size_for(seg->frames, bins)}, *split->pool);
                }
                if (seg && seg->peaks) {
                    frames = seg->frames;
                    sample_rate = plan->sample_rate;
                    peaks = std::move(seg->peaks);
                    if (segments_used) *segments_used = seg->segments;
                    if (log::enabled()) {
                        log::info(fmt::format("[qeb:waveform] mix_decode track ready sample_rate_hz={} channels={} setup_ms={}",
                                              plan->sample_rate, plan->channels, ms_since(started)));
                    }
                }
            }
        } catch (...) {
            peaks.reset();
        }
    }
    // Usually one pass. A second one runs with the exact block size when the container's length
    // estimate was too far off (or missing); a third only if the file changed in between.
    for (int pass = 0; pass < 3 && !peaks; ++pass) {
        Source src;
        const Track tr = open_track(src, path, t);
        if (!mix && channel >= tr.channels) {
            throw Error(fmt::format("Channel index {} out of range ({} channels)", channel_received, tr.channels));
        }
        if (pass == 0) {
            if (log::enabled()) {
                const auto setup_ms = ms_since(started);
                if (mix) {
                    log::info(fmt::format("[qeb:waveform] mix_decode track ready sample_rate_hz={} channels={} setup_ms={}",
                                          tr.sample_rate, tr.channels, setup_ms));
                } else {
                    log::info(fmt::format("[qeb:waveform] channel_decode track sample_rate_hz={} channels={} setup_ms={}",
                                          tr.sample_rate, tr.channels, setup_ms));
                }
            }
            decode_started = Clock::now();
            if (tr.predicted_frames) candidates = StreamingBinner::candidates_around(*tr.predicted_frames, bins);
        } else {
            candidates = {block_size_for(frames, bins)};
        }
        sample_rate = tr.sample_rate;
        StreamingBinner binner(bins, candidates);
        const SampleSink sink = [&binner](std::span<const float> s) { binner.push(s); };
        Pass(t, tr.channels, channel, sink).run(src, tr.index);
        frames = binner.frames();
        if (frames == 0) throw Error(t.no_samples);
        const auto bin_started = Clock::now();
        peaks = binner.finish();
        bin_ms += ms_since(bin_started);
    }
    if (!peaks) fail(t.decode, "the decoded length changed between reads");
    decode_ended = Clock::now();

    WaveformPeaksDto dto;
    dto.bins = bins;
    dto.duration = static_cast<double>(frames) / static_cast<double>(sample_rate);
    dto.min = std::move(peaks->min);
    dto.max = std::move(peaks->max);

    if (log::enabled()) {
        const auto decode_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(decode_ended - decode_started).count();
        const auto total_ms = ms_since(started);
        if (mix) {
            log::info(fmt::format("[qeb:waveform] mix_decode done file={} samples={} duration_sec={} bins={} "
                                  "block_size={} decode_ms={} bin_ms={} total_ms={}",
                                  path, frames, fmt_fixed(dto.duration, 2), bins, peaks->block_size, decode_ms, bin_ms,
                                  total_ms));
        } else {
            log::info(fmt::format("[qeb:waveform] channel_decode done file={} channel_index={} samples={} "
                                  "duration_sec={} bins={} block_size={} decode_ms={} bin_ms={} total_ms={}",
                                  path, channel_received, frames, fmt_fixed(dto.duration, 2), bins, peaks->block_size,
                                  decode_ms, bin_ms, total_ms));
            log::info(fmt::format("[qeb:audio] compute_waveform_peaks_for_channel OK file={} channel={} duration={} bins={}",
                                  path, channel_received, fmt_fixed(dto.duration, 1), bins));
        }
    }
    return dto;
}

}  // namespace

bool has_riff_avi_header(const std::string& path) {
    InputFile in = open_input_file(path);  // a FIFO must not hang the look
    if (!in.ok()) return false;
    const int fd = in.fd.get();
    unsigned char head[12];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

WaveformPeaksDto decode_waveform_dto_from_path_sync(const std::string& path, std::optional<std::int64_t> bins) {
    return decode_mix_peaks(path, bins, default_mix_segments()).dto;
}

MixSegments default_mix_segments() {
    MixSegments split;
    split.pool = &DecodePool::shared();
    split.segments = std::min<std::size_t>(split.pool->workers(), 8);
    return split;
}

MixDecodeResult decode_mix_peaks(const std::string& path, std::optional<std::int64_t> bins, const MixSegments& split) {
    MixDecodeResult r;
    r.dto = decode(path, kMixTexts, -1, -1, clamp_bin_count(bins, kDefaultMixBins), &split, &r.segments);
    return r;
}

WaveformPeaksDto compute_waveform_peaks_for_channel_sync(const std::string& path, std::int32_t channel_index,
                                                        std::optional<std::int64_t> bins) {
    const int channel = channel_index < 0 ? 0 : channel_index;
    return decode(path, kChannelTexts, channel, channel_index, clamp_bin_count(bins, kDefaultChannelBins));
}

MonoSeries decode_mono_series(const std::string& path, int channel) {
    quiet_library_once();
    const Texts& t = channel < 0 ? kMixTexts : kChannelTexts;
    if (has_riff_avi_header(path)) throw Error(t.avi);
    Source src;
    const Track tr = open_track(src, path, t);
    if (channel >= tr.channels) {
        throw Error(fmt::format("Channel index {} out of range ({} channels)", channel, tr.channels));
    }
    MonoSeries out;
    out.sample_rate = tr.sample_rate;
    const SampleSink sink = [&out](std::span<const float> s) { out.samples.insert(out.samples.end(), s.begin(), s.end()); };
    Pass(t, tr.channels, channel, sink).run(src, tr.index);
    return out;
}

}  // namespace qeb::waveform
