#include "waveform/decoder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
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
#include "core/log.hpp"
#include "core/numtext.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "waveform/binning.hpp"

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
    src.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (src.fd < 0) fail(t.open, os_error_text(errno));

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

    const Texts& t_;
    int channels_;
    int channel_;  // -1: the mix
    const SampleSink& sink_;
    std::vector<float> mono_;
    std::vector<float> inter_;
};

// The whole decode of one variant. `channel` -1 means the mix.
WaveformPeaksDto decode(const std::string& path, const Texts& t, int channel, int channel_received,
                        std::int64_t bins) {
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[12];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

WaveformPeaksDto decode_waveform_dto_from_path_sync(const std::string& path, std::optional<std::int64_t> bins) {
    return decode(path, kMixTexts, -1, -1, clamp_bin_count(bins, kDefaultMixBins));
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
