#include "formats/decoded/DecodedVideo.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "formats/FrameDecode.h"
#include "formats/decoded/ByteSourceIo.h"
#include "formats/decoded/DecodeAhead.h"
#include "formats/decoded/FfmpegObjects.h"
#include "formats/decoded/PictureConverter.h"
#include "formats/decoded/StreamIndex.h"
#include "platform/Exceptions.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

// 100 ns ticks from 0001-01-01 to 1970-01-01.
constexpr std::int64_t UnixEpochTicks = 621355968000000000;

// A demuxer may ask to open further files (a playlist's parts, a reference in a MOV): we read
// the one file we were given and nothing else.
int RefuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// A decoded picture: its frame number, −1 at the end of the stream.
struct TPicture {
  std::int32_t Frame = -1;
  bool Damaged = false;
};

// Pictures decoded ahead of the reads: enough to keep FFmpeg's threads fed while one is cut, few
// enough for memory (a 1080p 4:2:0 picture takes 3 MiB).
constexpr std::size_t AheadPictures = 8;

}  // namespace

struct TDecodedVideo::TState {
  std::string Name;
  std::unique_ptr<TByteSourceIo> Io;
  TFormatContextPtr Format;
  int Stream = -1;
  TCodecContextPtr Decoder;
  TPacketPtr Packet{Ffmpeg().av_packet_alloc()};
  TFramePtr Frame{Ffmpeg().av_frame_alloc()};  // where the decoder hands its pictures over
  TDecodeAhead Ahead{AheadPictures};
  TStreamIndex Index;
  std::string Description;
  std::vector<std::int64_t> Times;
  TCaptureTexts Texts;

  TDecodedView View = TDecodedView::Stored;
  AVPixelFormat FirstFormat = AV_PIX_FMT_NONE;  // the first picture's, which sets the layout
  TPictureFormat Picture;
  TVideoLayout Layout;
  // What pictures are converted with: the decoding thread's, and the reader's for a picture it
  // left as decoded.
  struct TConverters {
    TPictureConverter Samples;
    TPictureConverter Luma;  // for colour that carries its luma
  };
  TConverters AheadConverters, ReadConverters;
  // The frame the reader waits for: the decoding thread converts the pictures from it on, and
  // leaves those before it (passed over on the way from a key frame) as decoded.
  std::atomic<std::int32_t> Wanted{0};
  // The memory of converted pictures that were let go, for the decoding thread to convert into.
  std::mutex SpareMutex;
  std::vector<std::vector<std::uint8_t>> Spare;

  // The frame held, converted: what reads of it are served from.
  std::vector<std::uint8_t> Held;
  std::int32_t HeldFrame = -1;
  // Where the decoder stands: the frame after the last it handed over (or the key frame it was
  // sent to), and, for frames counted rather than placed by their time, how many it handed over.
  std::int32_t Position = 0;
  std::int32_t Counted = 0;
  bool DemuxEnded = false;
  bool Lost = false;  // the pictures decoded ahead were dropped: the decoder must be sent back
  std::string DecodeProblem;  // the last failure to decode (the decoding side's)
  std::string ReadProblem;    // the last failure to decode, for the frame that it costs
  std::map<std::int32_t, std::string> Problems;

  // The decoding thread goes before the decoder and the demuxer it uses.
  ~TState() { Ahead.Stop(); }

  // Opens the container (again) over the file, from its first byte. Empty, or why it failed.
  std::string OpenDemuxer() {
    Format.reset();
    Io->Rewind();
    AVFormatContext* context = Ffmpeg().avformat_alloc_context();
    if (!context) throw std::bad_alloc();
    context->pb = Io->Context();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = &RefuseOtherFiles;
    // An empty name: the format is chosen by the content alone.
    int result = Ffmpeg().avformat_open_input(&context, "", nullptr, nullptr);
    Io->RethrowError();
    if (result < 0) return "FFmpeg cannot read it: " + AvErrorText(result);
    Format.reset(context);
    result = Ffmpeg().avformat_find_stream_info(context, nullptr);
    Io->RethrowError();
    if (result < 0) return "FFmpeg finds no stream in it: " + AvErrorText(result);
    return {};
  }

  std::string OpenDecoder(int threads) {
    const AVCodec* codec = nullptr;
    Stream = Ffmpeg().av_find_best_stream(Format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (Stream == AVERROR_STREAM_NOT_FOUND) return "it holds no video stream";
    if (Stream < 0 || !codec) {
      const int any =
          Ffmpeg().av_find_best_stream(Format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      const char* name = any >= 0
                             ? Ffmpeg().avcodec_get_name(Format->streams[any]->codecpar->codec_id)
                             : "unknown";
      return fmt::format("its video codec '{}' cannot be decoded", name);
    }
    const AVCodecParameters& parameters = *Format->streams[Stream]->codecpar;
    if (std::string problem = SizeProblem(parameters.width, parameters.height); !problem.empty())
      return problem;
    Decoder.reset(Ffmpeg().avcodec_alloc_context3(codec));
    if (!Decoder) throw std::bad_alloc();
    int result = Ffmpeg().avcodec_parameters_to_context(Decoder.get(), &parameters);
    if (result < 0) return "its video stream cannot be decoded: " + AvErrorText(result);
    Decoder->thread_count = std::max(threads, 0);
    Decoder->max_pixels = MaxPixels;
    result = Ffmpeg().avcodec_open2(Decoder.get(), codec, nullptr);
    if (result < 0) return "its video decoder cannot start: " + AvErrorText(result);
    Description = fmt::format("{} in {}", codec->name, Format->iformat->name);
    return {};
  }

  static std::string SizeProblem(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
      return fmt::format("its pictures have no size ({} × {})", width, height);
    if (width > MaxSide || height > MaxSide || width * height > MaxPixels)
      return fmt::format("its pictures are too large ({} × {})", width, height);
    return {};
  }

  // Reads every packet of the video stream once, without decoding, for the frame count and times.
  void ScanPackets() {
    for (unsigned s = 0; s < Format->nb_streams; ++s)
      if (static_cast<int>(s) != Stream) Format->streams[s]->discard = AVDISCARD_ALL;
    std::vector<TScannedPacket> packets;
    // A packet takes at least a byte of the file in every container; a demuxer that claims more
    // packets than that is not believed.
    const std::uint64_t most =
        std::min<std::uint64_t>(Io->Source().Size() + 64, std::uint64_t{INT32_MAX});
    for (;;) {
      const int result = Ffmpeg().av_read_frame(Format.get(), Packet.get());
      if (result < 0) break;
      const AVPacket& packet = *Packet;
      // Packets before a MOV's edit list starts are decoded but never shown.
      if (packet.stream_index == Stream && (packet.flags & AV_PKT_FLAG_DISCARD) == 0)
        packets.push_back({packet.pts == AV_NOPTS_VALUE ? TScannedPacket::NoTime : packet.pts,
                           packet.dts == AV_NOPTS_VALUE ? TScannedPacket::NoTime : packet.dts,
                           (packet.flags & AV_PKT_FLAG_KEY) != 0});
      Ffmpeg().av_packet_unref(Packet.get());
      if (packets.size() >= most) break;
    }
    Io->RethrowError();
    Index = TStreamIndex(packets);
  }

  // The capture's start from the container's creation time; the frames' times from it.
  void ReadTimes() {
    const AVStream& stream = *Format->streams[Stream];
    const AVDictionaryEntry* created =
        Ffmpeg().av_dict_get(Format->metadata, "creation_time", nullptr, 0);
    if (!created) created = Ffmpeg().av_dict_get(stream.metadata, "creation_time", nullptr, 0);
    std::int64_t start = 0;  // µs since 1970
    if (!created || !Index.ByTime() || Ffmpeg().av_parse_time(&start, created->value, 0) < 0 ||
        start < 0 || stream.time_base.num <= 0 || stream.time_base.den <= 0)
      return;
    const std::int64_t startTicks = UnixEpochTicks + start * 10;
    const std::int64_t first = Index.Times().front();
    for (const std::int64_t pts : Index.Times()) {
      const std::int64_t ticks =
          Ffmpeg().av_rescale_q(pts - first, stream.time_base, AVRational{1, 10000000});
      // Times that run past what a tick count holds are no times.
      if (ticks < 0 || ticks > INT64_MAX / 2) {
        Times.clear();
        return;
      }
      Times.push_back(startTicks + ticks);
    }
    Texts.DateTimeUtc = Texts.DateTime = startTicks;
  }

  // Starts decoding again from the stream's first frame: the container is opened again, the one
  // way back that every demuxer knows.
  void Restart() {
    StopAhead();
    Lost = false;
    Ffmpeg().avcodec_flush_buffers(Decoder.get());
    const std::string problem = OpenDemuxer();
    if (!problem.empty()) throw EInOutError(problem, Name);
    if (Stream >= static_cast<int>(Format->nb_streams))
      throw EInOutError("the file changed while it was read", Name);
    for (unsigned s = 0; s < Format->nb_streams; ++s)
      if (static_cast<int>(s) != Stream) Format->streams[s]->discard = AVDISCARD_ALL;
    Position = Counted = 0;
    DemuxEnded = false;
    DecodeProblem.clear();
    ReadProblem.clear();
  }

  // Sends the decoder to the key frame at or before `frame`.
  void SeekBefore(std::int32_t frame) {
    const TKeyFrame* key = Index.ByTime() ? Index.KeyAtOrBefore(frame) : nullptr;
    if (!key) return Restart();
    StopAhead();
    Lost = false;
    Ffmpeg().avcodec_flush_buffers(Decoder.get());
    const int result =
        Ffmpeg().av_seek_frame(Format.get(), Stream, key->SeekTime, AVSEEK_FLAG_BACKWARD);
    Io->RethrowError();
    if (result < 0) return Restart();
    Position = key->Frame;
    DemuxEnded = false;
    DecodeProblem.clear();
    ReadProblem.clear();
  }

  // The next picture from the decoder, in Frame; Frame −1 at the end of the stream.
  TPicture NextPicture() {
    for (;;) {
      int result = Ffmpeg().avcodec_receive_frame(Decoder.get(), Frame.get());
      if (result == 0) {
        const AVFrame& frame = *Frame;
        TPicture picture;
        picture.Frame = Index.ByTime() ? Index.FrameAt(frame.best_effort_timestamp) : Counted++;
        // A picture at a time that no packet had cannot be placed.
        if (picture.Frame < 0) continue;
        picture.Damaged = frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT);
        return picture;
      }
      if (result == AVERROR_EOF) return {};
      if (result != AVERROR(EAGAIN)) DecodeProblem = AvErrorText(result);
      if (DemuxEnded) return {};
      result = Ffmpeg().av_read_frame(Format.get(), Packet.get());
      Io->RethrowError();
      if (result < 0) {
        DemuxEnded = true;
        Ffmpeg().avcodec_send_packet(Decoder.get(), nullptr);
        continue;
      }
      if (Packet->stream_index == Stream) {
        result = Ffmpeg().avcodec_send_packet(Decoder.get(), Packet.get());
        if (result < 0 && result != AVERROR(EAGAIN)) DecodeProblem = AvErrorText(result);
      }
      Ffmpeg().av_packet_unref(Packet.get());
    }
  }

  // Ends the decoding thread; the memory of the pictures it converted ahead is kept for reuse.
  void StopAhead() {
    for (TDecodedPicture& picture : Ahead.Stop()) GiveSpare(std::move(picture.Converted));
  }

  // On the decoding thread: the next picture, with the decoder's failures before it, converted
  // when the reader will want it.
  TDecodedPicture DecodeNext() noexcept {
    TDecodedPicture decoded;
    try {
      const TPicture picture = NextPicture();
      decoded.Frame = picture.Frame;
      decoded.Damaged = picture.Damaged;
      if (picture.Frame >= 0 && !picture.Damaged &&
          picture.Frame >= Wanted.load(std::memory_order_relaxed)) {
        decoded.Converted = TakeSpare();
        decoded.ConvertProblem = Convert(*Frame, AheadConverters, decoded.Converted.data());
      } else if (picture.Frame >= 0) {
        decoded.Picture.reset(Ffmpeg().av_frame_alloc());
        if (!decoded.Picture) throw std::bad_alloc();
        Ffmpeg().av_frame_move_ref(decoded.Picture.get(), Frame.get());
      }
    } catch (...) {
      decoded = {};
      decoded.Error = std::current_exception();
    }
    decoded.Problem = std::move(DecodeProblem);
    DecodeProblem.clear();
    return decoded;
  }

  // Memory for a converted picture.
  std::vector<std::uint8_t> TakeSpare() {
    {
      std::lock_guard lock(SpareMutex);
      if (!Spare.empty()) {
        std::vector<std::uint8_t> spare = std::move(Spare.back());
        Spare.pop_back();
        return spare;
      }
    }
    // libswscale may store a few bytes past the last pixel with its vector instructions.
    return std::vector<std::uint8_t>(Layout.BytesNeeded + 64);
  }

  void GiveSpare(std::vector<std::uint8_t>&& memory) {
    if (memory.size() != Layout.BytesNeeded + 64) return;
    std::lock_guard lock(SpareMutex);
    if (Spare.size() < AheadPictures + 2) Spare.push_back(std::move(memory));
  }

  // Converts `picture` into `out` (Layout.BytesNeeded bytes and some). Empty, or why it cannot be.
  std::string Convert(const AVFrame& picture, TConverters& converters, std::uint8_t* out) const {
    if (picture.width != Layout.Width || picture.height != Layout.Height)
      return fmt::format("its picture is {} × {}, not {} × {} as the first", picture.width,
                         picture.height, Layout.Width, Layout.Height);
    std::string problem;
    if (!converters.Samples.Convert(picture, Picture, out, problem)) return problem;
    if (Picture.WithLuma &&
        !converters.Luma.Convert(picture, PictureFormatFor(FirstFormat, TDecodedView::Luma),
                                 out + Layout.LumaOffset, problem))
      return problem;
    return {};
  }

  // Makes the picture decoded as frame `frame` the one held. Empty, or why it cannot be.
  std::string Keep(const AVFrame& picture, std::int32_t frame) {
    HeldFrame = -1;
    std::string problem = Convert(picture, ReadConverters, Held.data());
    if (problem.empty()) HeldFrame = frame;
    return problem;
  }

  // The same for a picture from the decoding thread, converted there or not.
  std::string Keep(TDecodedPicture& decoded) {
    if (decoded.Picture) return Keep(*decoded.Picture, decoded.Frame);
    HeldFrame = -1;
    if (!decoded.ConvertProblem.empty()) {
      GiveSpare(std::move(decoded.Converted));
      return std::move(decoded.ConvertProblem);
    }
    GiveSpare(std::move(Held));
    Held = std::move(decoded.Converted);
    HeldFrame = decoded.Frame;
    return {};
  }

  // Makes frame `frame` the one held. False, with its reason in Problems, when it cannot be read.
  bool Reach(std::int32_t frame) {
    if (frame == HeldFrame) return true;
    if (Problems.count(frame)) return false;
    const TKeyFrame* key = Index.ByTime() ? Index.KeyAtOrBefore(frame) : nullptr;
    if (Lost || frame < Position || (key && key->Frame > Position)) SeekBefore(frame);
    Wanted.store(frame, std::memory_order_relaxed);
    for (;;) {
      TDecodedPicture picture = Ahead.Next([this] { return DecodeNext(); });
      if (!picture.Problem.empty()) ReadProblem = std::move(picture.Problem);
      if (picture.Frame < 0) {
        Problems[frame] = ReadProblem.empty() ? "the stream ends before it"
                                              : "the decoder failed: " + ReadProblem;
        ReadProblem.clear();
        return false;
      }
      Position = std::max(Position, picture.Frame + 1);
      if (picture.Frame < frame) {
        GiveSpare(std::move(picture.Converted));
        continue;
      }
      std::string problem = picture.Damaged ? "the decoder found its data damaged" : Keep(picture);
      if (!problem.empty()) Problems[picture.Frame] = std::move(problem);
      if (picture.Frame == frame) {
        ReadProblem.clear();
        return HeldFrame == frame;
      }
      // The decoder gave no picture for the frame asked for; the one it gave next stays held.
      Problems[frame] = ReadProblem.empty() ? "the decoder gave no picture for it"
                                            : "the decoder failed: " + ReadProblem;
      ReadProblem.clear();
      return false;
    }
  }

  // The layout, from the first picture that decodes. Empty, or why the video cannot be read.
  std::string TakeFirstPicture() {
    for (;;) {
      const TPicture picture = NextPicture();
      if (picture.Frame < 0)
        return DecodeProblem.empty() ? "no frame of it can be decoded"
                                     : "no frame of it can be decoded: " + DecodeProblem;
      Position = picture.Frame + 1;
      if (picture.Damaged) continue;
      const AVFrame& frame = *Frame;
      if (std::string problem = SizeProblem(frame.width, frame.height); !problem.empty())
        return problem;
      FirstFormat = static_cast<AVPixelFormat>(frame.format);
      Layout.Width = frame.width;
      Layout.Height = frame.height;
      ApplyView();
      if (Keep(frame, picture.Frame).empty()) return {};
    }
  }

  void ApplyView() {
    Picture = PictureFormatFor(FirstFormat, View);
    Layout.Samples = Picture.Samples;
    Layout.RowStride = static_cast<std::uint64_t>(Layout.Width) *
                       static_cast<std::uint64_t>(Picture.Samples.PixelBytes());
    const std::uint64_t colour = Layout.RowStride * static_cast<std::uint64_t>(Layout.Height);
    // Colour frames carry their luma after the colour rows: the centring's grey, as ffmpeg makes
    // it (a planet's green alone would be centred a little elsewhere).
    Layout.LumaOffset = Picture.WithLuma ? colour : 0;
    Layout.BytesNeeded = colour + (Picture.WithLuma ? static_cast<std::uint64_t>(Layout.Width) *
                                                          static_cast<std::uint64_t>(Layout.Height)
                                                    : 0);
    // libswscale may store a few bytes past the last pixel with its vector instructions.
    Held.assign(Layout.BytesNeeded + 64, 0);
    HeldFrame = -1;
    Spare.clear();
  }
};

TDecodedVideo::TDecodedVideo() = default;
TDecodedVideo::~TDecodedVideo() = default;

bool TDecodedVideo::Open(std::unique_ptr<ByteSource> source, const std::string& name) {
  Close();
  if (!source) {
    FLastError = "no data to read";
    return false;
  }
  const TFfmpegLibrary& ffmpeg = Ffmpeg();
  if (!ffmpeg.Problem.empty()) {
    FLastError = ffmpeg.Problem;
    return false;
  }
  // FFmpeg's libraries print what they find wrong in a file to standard error, where it would mix
  // with our log and the JSON lines; we take their reasons from their return values instead.
  // (The level is the libraries' own setting; every source sets the same.)
  ffmpeg.av_log_set_level(AV_LOG_QUIET);
  auto state = std::make_unique<TState>();
  state->Name = name;
  std::string problem;
  try {
    if (!state->Packet || !state->Frame) throw std::bad_alloc();
    state->Io = std::make_unique<TByteSourceIo>(std::move(source));
    problem = state->OpenDemuxer();
    if (problem.empty()) problem = state->OpenDecoder(FThreads);
    if (problem.empty()) {
      state->ScanPackets();
      if (state->Index.Frames() == 0) problem = "its video stream holds no frames";
    }
    if (problem.empty()) {
      state->ReadTimes();
      // Back to the first key frame, as the preview seeks: opening the file again would analyse
      // its streams again, which costs a few decoded pictures.
      state->SeekBefore(0);
      problem = state->TakeFirstPicture();
    }
  } catch (const std::exception& e) {
    problem = e.what();
  }
  if (!problem.empty()) {
    FLastError = problem;
    return false;
  }
  F = std::move(state);
  FLastError.clear();
  return true;
}

void TDecodedVideo::Close() {
  F.reset();
}

void TDecodedVideo::SetView(TDecodedView view) {
  if (!F || F->View == view) return;
  // The pictures decoded ahead were converted for the other view.
  F->StopAhead();
  F->Lost = true;
  F->View = view;
  F->ApplyView();
}

const std::string& TDecodedVideo::Description() const {
  return F ? F->Description : FNoText;
}

std::string TDecodedVideo::FrameProblem(std::int32_t Index) const {
  if (!F) return {};
  const auto found = F->Problems.find(Index);
  return found == F->Problems.end() ? std::string() : found->second;
}

const std::map<std::int32_t, std::string>& TDecodedVideo::FrameProblems() const {
  return F ? F->Problems : FNoProblems;
}

std::uint32_t TDecodedVideo::FrameCount() const {
  return F ? F->Index.Frames() : 0;
}

std::string TDecodedVideo::OpenFileName() const {
  return F ? F->Name : std::string();
}

const TVideoLayout& TDecodedVideo::Layout() const {
  return F ? F->Layout : FNoLayout;
}

bool TDecodedVideo::FrameReadable(std::int32_t Index) {
  return F && Index >= 0 && static_cast<std::uint32_t>(Index) < F->Index.Frames() &&
         F->Reach(Index);
}

bool TDecodedVideo::ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                                   std::uint8_t* buffer) {
  if (!FrameReadable(Index) || offset > F->Layout.BytesNeeded ||
      count > F->Layout.BytesNeeded - offset)
    return false;
  std::copy_n(F->Held.data() + offset, count, buffer);
  return true;
}

bool TDecodedVideo::CheckFrame(std::int32_t Index) {
  if (!F) {
    FLastError = "no video is open";
    return false;
  }
  if (Index < 0 || static_cast<std::uint32_t>(Index) >= F->Index.Frames()) {
    FLastError =
        fmt::format("frame {} is out of range (the video has {} frames)", Index, F->Index.Frames());
    return false;
  }
  if (!F->Reach(Index)) {
    FLastError = fmt::format("frame {} cannot be decoded: {}", Index, FrameProblem(Index));
    return false;
  }
  FLastError.clear();
  return true;
}

bool TDecodedVideo::GetFrame(std::int32_t Index, TBitmap& Bitmap) {
  if (!CheckFrame(Index)) return false;
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  Bitmap.SetSize(F->Layout.Width, F->Layout.Height);
  DecodeFrame(F->Layout, F->Held.data(), Bitmap);
  return true;
}

const std::vector<std::int64_t>& TDecodedVideo::Times() const {
  return F ? F->Times : FNoTimes;
}

const TCaptureTexts& TDecodedVideo::Texts() const {
  return F ? F->Texts : FNoTexts;
}
