// The frame pipeline's own work on the captures of every kind: reading ahead of the frames it cuts,
// writing the crops on the frame threads in order, and ending cleanly on a failure.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FramePathCaptures.h"
#include "formats/VideoFile.h"
#include "platform/ByteSource.h"
#include "run/FramePipeline.h"

namespace {

// Bytes in memory that note, in order, what they are asked to read ahead and what is read.
class TNotingSource final : public ByteSource {
 public:
  struct TEvent {
    bool Asked;  // asked ahead, else read
    std::uint64_t Position, Count;
  };
  explicit TNotingSource(std::vector<std::uint8_t> bytes) : FBytes(std::move(bytes)) {}
  std::size_t Read(void* buffer, std::size_t count) override { return FBytes.Read(buffer, count); }
  void Seek(std::uint64_t position) override { FBytes.Seek(position); }
  std::uint64_t Position() const override { return FBytes.Position(); }
  std::uint64_t Size() const override { return FBytes.Size(); }
  std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t count) override {
    Note({false, position, count});
    return FBytes.ReadAt(position, buffer, count);
  }
  bool ConcurrentReadAt() const override { return true; }
  void WillNeed(std::uint64_t position, std::uint64_t count) override {
    Note({true, position, count});
  }
  std::vector<TEvent> Take() {
    std::lock_guard lock(FMutex);
    return std::exchange(FEvents, {});
  }

 private:
  void Note(const TEvent& event) {
    std::lock_guard lock(FMutex);
    FEvents.push_back(event);
  }
  MemoryByteSource FBytes;
  std::mutex FMutex;
  std::vector<TEvent> FEvents;
};

}  // namespace

// Frames cut in order are asked of the file ahead of their reads, each once, a few frames at a
// time; a list of squares, of which only the rows are read, asks for nothing.
TEST(FramePipeline, AsksTheFileForTheFramesAheadOfThoseCut) {
  for (const TKind kind : {TKind::Grey, TKind::Ser16})
    for (const int threads : {1, 3})
      for (const bool banded : {false, true}) {
        SCOPED_TRACE(testing::Message() << (IsSer(kind) ? "SER, " : "AVI, ") << threads
                                        << " threads" << (banded ? ", read in bands" : ""));
        auto source = std::make_unique<TNotingSource>(Capture(kind));
        TNotingSource& noted = *source;
        TVideoFile reader;
        ASSERT_TRUE(reader.Open(std::move(source), "capture")) << reader.LastError();
        TCutSettings cut;
        cut.Radius = 40;
        cut.Threshold = 30;
        cut.Form = TCropForm::Grey8;
        cut.ReadAheadBytes = 3 * reader.Layout().BytesNeeded;
        if (banded) {
          cut.WholeFrameBytes = 0;
          cut.BandBytes = 5000;
        }
        noted.Take();  // what opening read
        std::vector<TPlacedSquare> placed;
        TFramePipeline::Run(reader, threads, TFrameOrder::All(8), cut, {},
                            [&](const TFrameVerdict& verdict, const TCrop* crop) {
                              if (crop)
                                placed.push_back({verdict.Index, verdict.Left, verdict.Top});
                            });
        std::vector<TNotingSource::TEvent> asked;
        std::uint64_t firstRead = UINT64_MAX, lastRead = 0;
        for (const TNotingSource::TEvent& e : noted.Take()) {
          if (e.Asked) {
            asked.push_back(e);
            continue;
          }
          firstRead = std::min(firstRead, e.Position);
          lastRead = std::max(lastRead, e.Position + e.Count);
          // One thread asks before it reads; with several, another may still be asking.
          if (threads == 1) {
            EXPECT_TRUE(std::any_of(asked.begin(), asked.end(),
                                    [&](const auto& a) {
                                      return a.Position <= e.Position &&
                                             e.Position + e.Count <= a.Position + a.Count;
                                    }))
                << "read at " << e.Position << " not asked for before";
          }
        }
        std::sort(asked.begin(), asked.end(),
                  [](const auto& a, const auto& b) { return a.Position < b.Position; });
        ASSERT_GE(asked.size(), 2u);  // three frames' worth at a time, of eight
        for (std::size_t i = 1; i < asked.size(); ++i)
          EXPECT_EQ(asked[i].Position, asked[i - 1].Position + asked[i - 1].Count);
        // Every frame's bytes (with an AVI's chunk headers), no more.
        EXPECT_EQ(asked.front().Position, firstRead);
        EXPECT_EQ(asked.back().Position + asked.back().Count, lastRead);

        ASSERT_FALSE(placed.empty());
        TFramePipeline::Run(reader, threads, TFrameOrder::Of(placed), cut, {},
                            [](const TFrameVerdict&, const TCrop*) {});
        for (const TNotingSource::TEvent& e : noted.Take()) EXPECT_FALSE(e.Asked);
      }
}

// The frame threads write the crops; the caller's thread still gets every frame (the window's
// progress and Stop button live there). Each crop is written once, in order, one at a time, before
// its frame is delivered; a failed write reaches the caller at its frame and ends the writing.
TEST(FramePipeline, CropsAreWrittenInOrderBeforeTheCallerGetsThem) {
  const auto reader = OpenCapture(TKind::Grey);
  TCutSettings cut;
  cut.Radius = 60;
  cut.Threshold = 30;
  const auto caller = std::this_thread::get_id();
  std::vector<std::int32_t> withCrops;
  TFramePipeline::Run(*reader, 1, TFrameOrder::All(8), cut, {},
                      [&](const TFrameVerdict& verdict, const TCrop* crop) {
                        if (crop) withCrops.push_back(verdict.Index);
                      });
  ASSERT_GE(withCrops.size(), 3u);
  std::vector<TPlacedSquare> placed;
  for (std::int32_t frame : withCrops) placed.push_back({frame, 10, 20});

  for (int threads : {1, 3})
    for (bool list : {false, true}) {
      SCOPED_TRACE(testing::Message() << threads << " threads" << (list ? ", a list" : ""));
      const TFrameOrder order = list ? TFrameOrder::Of(placed) : TFrameOrder::All(8);
      std::mutex mutex;  // only to read what the writes noted; they must not overlap anyway
      std::vector<std::int32_t> written, delivered;
      std::atomic<int> writing{0};
      bool overlapped = false, deliveredElsewhere = false, deliveredUnwritten = false;
      TFramePipeline::Run(
          *reader, threads, order, cut, {},
          [&](const TFrameVerdict& verdict, const TCrop* crop) {
            deliveredElsewhere |= std::this_thread::get_id() != caller;
            std::lock_guard lock(mutex);
            deliveredUnwritten |= crop && (written.empty() || written.back() < verdict.Index);
            delivered.push_back(verdict.Index);
          },
          [&](const TFrameVerdict& verdict, const TCrop&) {
            overlapped |= writing++ != 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
              std::lock_guard lock(mutex);
              written.push_back(verdict.Index);
            }
            --writing;
          });
      EXPECT_EQ(written, withCrops);
      EXPECT_EQ(delivered.size(), list ? withCrops.size() : 8u);
      EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
      EXPECT_FALSE(overlapped);
      EXPECT_FALSE(deliveredElsewhere);
      EXPECT_FALSE(deliveredUnwritten);
    }

  // A failed write: the frames before it reach the caller, then the failure; nothing after it is
  // written.
  for (int threads : {1, 3}) {
    std::vector<std::int32_t> written, delivered;
    EXPECT_THROW(
        TFramePipeline::Run(
            *reader, threads, TFrameOrder::All(8), cut, {},
            [&](const TFrameVerdict& verdict, const TCrop*) { delivered.push_back(verdict.Index); },
            [&](const TFrameVerdict& verdict, const TCrop&) {
              written.push_back(verdict.Index);
              if (verdict.Index == withCrops[1]) throw std::runtime_error("disk full");
            }),
        std::runtime_error);
    EXPECT_EQ(written, (std::vector<std::int32_t>{withCrops[0], withCrops[1]}));
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back(), withCrops[1] - 1);
  }
}

TEST(FramePipeline, AFailureReachesTheCallerAtItsFrameAndStopsTheWorkers) {
  const auto reader = OpenCapture(TKind::Grey);
  TCutSettings cut;
  cut.Radius = 60;
  cut.Threshold = 30;
  std::vector<std::int32_t> seen;
  EXPECT_THROW(TFramePipeline::Run(*reader, 4, TFrameOrder::All(8), cut, {},
                                   [&](const TFrameVerdict& verdict, const TCrop*) {
                                     seen.push_back(verdict.Index);
                                     if (verdict.Index == 5) throw std::runtime_error("stop");
                                   }),
               std::runtime_error);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));

  // A square too large for a bitmap fails at the first frame with a centre, as the per-frame step
  // does, whatever the number of threads.
  cut.Radius = TBitmap::MaxSide;
  for (int threads : {1, 4}) {
    seen.clear();
    EXPECT_THROW(TFramePipeline::Run(*reader, threads, TFrameOrder::All(8), cut, {},
                                     [&](const TFrameVerdict& verdict, const TCrop*) {
                                       seen.push_back(verdict.Index);
                                     }),
                 std::length_error);
    EXPECT_TRUE(seen.empty());
  }
}
