/*
 * Exercises the run-time binding to the FFmpeg libraries, from looking up the functions to
 * encoding a short film and reading it back. The LFF_ forwarders work through the manager that
 * LFFMPEGManager::Get() returns, so a test can swap in a manager with a wrong library name and
 * check what each call then answers. Further tests cover the mapping between stored numbers and
 * FFmpeg's own values, the path of FFmpeg's messages to the debug log, and the credits. The
 * current manager, the thread count, the log function and FFmpeg's log level belong to the whole
 * process, so a test that changes one puts it back before it ends.
 */
#include "encode/ffmpeg/ffmpeg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/gen/debuglog.h"
#include "base/gen/licenseterms.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "tests/common/test_env.h"

namespace encode_ffmpeg_test {

namespace {

// Swaps a manager loaded from other library names in for one test.
class ScopedManager {
 public:
  // The member is built from the names before the body runs, so the swap installs a manager that
  // has already tried its libraries.
  explicit ScopedManager(LFFMPEGLibraryNames const& names) : manager(names) {
    old = LFFMPEGManager::ReplaceInstanceForTesting(&manager);
  }
  // The body runs before the members are destroyed, so the earlier manager is current again before
  // this one goes away.
  ~ScopedManager() { LFFMPEGManager::ReplaceInstanceForTesting(old); }
  // Public so that a test can ask this manager directly, besides reaching it through the
  // forwarders.
  LFFMPEGManager manager;

 private:
  // Whatever the swap returned. This object does not own it and only hands it back.
  LFFMPEGManager* old;
};

// Only the libavutil name cannot be found. The tests expect that this alone makes the whole
// manager count as not loaded.
const LFFMPEGLibraryNames kNoFFmpeg = {{"libavutil.so.0-not-here", "libswscale.so.6", "libavcodec.so.59",
                                        "libavformat.so.59", "libswresample.so.4"}};
// Only the libswresample name cannot be found. The manager is expected to count as loaded, with
// just the resampling calls failing.
const LFFMPEGLibraryNames kNoSwresample = {
    {"libavutil.so.57", "libswscale.so.6", "libavcodec.so.59", "libavformat.so.59", "libswresample.so.0-not-here"}};

}  // namespace

TEST(FFmpegBinding, EveryFunctionIsFoundWithTheSystemLibraries) {
  LFFMPEGManager* m = LFFMPEGManager::Get();
  ASSERT_TRUE(m->IsLoaded());
  // The index is printed on failure, which tells the libraries apart because the pointers
  // themselves say nothing.
  for (int i = 0; i < LFFMPEG_LIBRARY_COUNT; ++i) EXPECT_NE(m->hLibraries[i], nullptr) << i;
  ASSERT_GT(LFFMPEGManager::GetBindingCount(), 60);
  for (int i = 0; i < LFFMPEGManager::GetBindingCount(); ++i) {
    const char* name;
    int library;
    bool found;
    // An assertion rather than an expectation, because the lines below read name, library and
    // found, which have no value of their own before the call.
    ASSERT_TRUE(m->GetBinding(i, &name, &library, &found));
    EXPECT_TRUE(found) << name;
    EXPECT_TRUE(library >= 0 && library < LFFMPEG_LIBRARY_COUNT);
  }
  const char* name;
  int library;
  bool found;
  // Valid indices run from 0 to the count minus one, so the count itself is the first one that
  // must be refused.
  EXPECT_FALSE(m->GetBinding(LFFMPEGManager::GetBindingCount(), &name, &library, &found));
  // The registration stays; the callback does nothing and succeeds.
  ASSERT_EQ(m->pLockManager, &LFFMPEGManager::LockManagerCallback);
  // The same pointer goes through each operation from create to destroy. The loop counts through
  // the enum, so it relies on the values between the two having no gaps.
  void* mutex = nullptr;
  for (int op = LFFMPEG_LOCK_CREATE; op <= LFFMPEG_LOCK_DESTROY; ++op)
    EXPECT_EQ(m->pLockManager(&mutex, static_cast<LFFMPEGLockOp>(op)), 0);
}

TEST(FFmpegBinding, FirstCallsFromManyThreadsShareOneInstance) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element and the vector neither
  // grows nor needs a lock.
  std::vector<LFFMPEGManager*> seen(8);
  // The index is captured by value because the loop changes it while the threads run. The vector
  // is captured by reference and outlives them, as they are joined below.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = LFFMPEGManager::CreateInstanceLocked(); });
  for (auto& t : threads) t.join();
  for (LFFMPEGManager* p : seen) EXPECT_EQ(p, LFFMPEGManager::Get());
}

TEST(FFmpegBinding, ThreadsCountIsTheConfiguredProcessors) {
  // The count is shared by the whole process, so it is kept here and restored below. The check
  // between is an expectation, which lets the restoring line run even when it fails.
  int old = LFFMPEGManager::iThreadsCount;
  LFFMPEGManager::SetThreadsCountToProcessors();
  // Configured processors include those that are switched off at the moment, so this may be larger
  // than the number online.
  EXPECT_EQ(LFFMPEGManager::iThreadsCount.load(), static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)));
  LFFMPEGManager::iThreadsCount = old;
}

TEST(FFmpegBinding, EncoderCheck) {
  EXPECT_TRUE(LIsFFMPEGEncoderInstalled(LSTORED_CODEC_MPEG4));
  EXPECT_TRUE(LIsFFMPEGEncoderInstalled(LSTORED_CODEC_PCM_S16LE));
  EXPECT_TRUE(LIsFFMPEGEncoderInstalled(LSTORED_CODEC_AAC));
  // A number no setting stores, and a codec FFmpeg only decodes.
  EXPECT_FALSE(LIsFFMPEGEncoderInstalled(123456));
  EXPECT_EQ(LFF_avcodec_find_encoder(AV_CODEC_ID_INDEO3), nullptr);
  EXPECT_NE(LFF_avcodec_find_decoder(AV_CODEC_ID_INDEO3), nullptr);
}

TEST(FFmpegBinding, SmallForwardersAnswerAsTheOlderCalls) {
  EXPECT_EQ(LFF_av_get_bits_per_sample_format(AV_SAMPLE_FMT_S16), 16);
  EXPECT_EQ(LFF_av_get_bits_per_sample_format(AV_SAMPLE_FMT_DBLP), 64);
  // The second argument 0 asks for the packed twin of a planar format.
  EXPECT_EQ(LFF_av_get_alt_sample_fmt(AV_SAMPLE_FMT_S16P, 0), AV_SAMPLE_FMT_S16);
  EXPECT_EQ(LFF_av_get_default_channel_layout(2), static_cast<int64_t>(AV_CH_LAYOUT_STEREO));
  // Six channels give the 5.1 layout with back speakers. The 5.1 layout with side speakers, on the
  // next line, also counts six channels but is another value.
  EXPECT_EQ(LFF_av_get_default_channel_layout(6), static_cast<int64_t>(AV_CH_LAYOUT_5POINT1_BACK));
  EXPECT_EQ(LFF_av_get_channel_layout_nb_channels(AV_CH_LAYOUT_5POINT1), 6);
  EXPECT_EQ(LFF_av_get_channel_layout_nb_channels(0), 0);
  // 90000 ticks of 1/90000 second are one second, which is 1000 ticks of 1/1000.
  EXPECT_EQ(LFF_av_rescale_q(90000, AVRational{1, 90000}, AVRational{1, 1000}), 1000);
  AVRational q = LFF_av_div_q(AVRational{16, 9}, AVRational{4, 3});
  // 16/9 divided by 4/3 is 48/36, or 4/3. Multiplying crosswise accepts the fraction whether or
  // not it has been reduced.
  EXPECT_EQ(q.num * 3, q.den * 4);
  // 256 luma bytes and two chroma planes of 64 bytes each make 384.
  EXPECT_EQ(LFF_avpicture_get_size(AV_PIX_FMT_YUV420P, 16, 16), 16 * 16 * 3 / 2);
  AVFrame* frame = LFF_avcodec_alloc_frame();
  ASSERT_NE(frame, nullptr);
  // Without a buffer the call must fail and leave the frame's pointers alone, which the next line
  // checks.
  EXPECT_EQ(LFF_avpicture_fill(frame, nullptr, AV_PIX_FMT_BGRA, 4, 4), -1);
  EXPECT_EQ(frame->data[0], nullptr);
  LFFMPEGAlignedBuffer buffer;
  ASSERT_TRUE(buffer.Allocate(4 * 4 * 4));
  EXPECT_EQ(buffer.GetSize(), 64u);
  // The size reported leaves out the padding that FFmpeg's readers may run into. This reads the
  // last padding byte, which must exist and be zero.
  EXPECT_EQ(buffer.Get()[64 + AV_INPUT_BUFFER_PADDING_SIZE - 1], 0);
  EXPECT_EQ(LFF_avpicture_fill(frame, buffer.Get(), AV_PIX_FMT_BGRA, 4, 4), 64);
  EXPECT_EQ(frame->data[0], buffer.Get());
  // Four pixels of four bytes make a line of 16 bytes, with no filler between lines.
  EXPECT_EQ(frame->linesize[0], 16);
  // Takes the address of the pointer so that the caller's copy is cleared too.
  LFF_avcodec_free_frame(&frame);
  EXPECT_EQ(frame, nullptr);

  // The output layout, format and rate come first and the input's follow, so this converts mono
  // float at 44100 to stereo 16-bit at 48000. The null first argument asks for a new context.
  SwrContext* swr = LFF_swr_alloc_set_opts(nullptr, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_S16, 48000,
                                           AV_CH_LAYOUT_MONO, AV_SAMPLE_FMT_FLT, 44100, 0, nullptr);
  ASSERT_NE(swr, nullptr);
  EXPECT_GE(LFF_swr_init(swr), 0);
  LFF_swr_free(&swr);
  EXPECT_EQ(swr, nullptr);
}

TEST(FFmpegBinding, DeinterlaceFiltersTheBottomFieldInPlace) {
  const int w = 8, h = 8;
  // In 4:2:0 each chroma plane has half the width and half the height, here 4 by 4.
  uint8_t y[w * h], u[w / 2 * h / 2], v[w / 2 * h / 2];
  // Even lines 100, odd lines 200.
  for (int r = 0; r < h; ++r) memset(y + r * w, r % 2 ? 200 : 100, w);
  // Flat chroma must come out unchanged, since the filter's weights -1, 4, 2, 4 and -1 add up to 8
  // and the sum is divided by 8.
  memset(u, 128, sizeof u);
  memset(v, 128, sizeof v);
  AVFrame* f = LFF_avcodec_alloc_frame();
  ASSERT_NE(f, nullptr);
  f->data[0] = y;
  f->data[1] = u;
  f->data[2] = v;
  f->linesize[0] = w;
  f->linesize[1] = f->linesize[2] = w / 2;
  // Source and destination are the same frame, so filtered rows overwrite rows that later ones
  // still need. Row 3 reads row 1: with its original 200 the result is 100, but with the new 113
  // it would be (-113 + 400 + 400 + 400 - 200 + 4) >> 3 = 111.
  EXPECT_EQ(LFF_avpicture_deinterlace(f, f, AV_PIX_FMT_YUV420P, w, h), 0);
  // Row 1 from rows 0,0,1,2,3: (-100 + 400 + 400 + 400 - 200 + 4) >> 3 = 113.
  EXPECT_EQ(y[1 * w], 113);
  // Inner odd rows from 200,100,200,100,200: (-200 + 400 + 400 + 400 - 200 + 4) >> 3 = 100.
  EXPECT_EQ(y[3 * w], 100);
  // Even rows belong to the top field and are kept as they are.
  EXPECT_EQ(y[0], 100);
  EXPECT_EQ(y[2 * w], 100);
  EXPECT_EQ(u[0], 128);
  // The older call refused sizes that are not multiples of 4 and other layouts.
  EXPECT_EQ(LFF_avpicture_deinterlace(f, f, AV_PIX_FMT_YUV420P, 6, 8), -1);
  EXPECT_EQ(LFF_avpicture_deinterlace(f, f, AV_PIX_FMT_BGRA, 8, 8), -1);
  // The planes are arrays on the stack that the frame does not own, so it lets go of them before
  // it is freed.
  f->data[0] = f->data[1] = f->data[2] = nullptr;
  LFF_avcodec_free_frame(&f);
}

// Encodes a few frames through the older-style calls into a file and reads them back.
TEST(FFmpegBinding, WriteAndReadAFileThroughTheAdapter) {
  std::string path = tavio_test::HomeFolder() + "/adapter.avi";
  const int w = 64, h = 48, frames = 5;
  {
    AVFormatContext* oc = LFF_av_alloc_format_context();
    ASSERT_NE(oc, nullptr);
    // With neither a short name nor a MIME type given, the container is chosen by the .avi ending
    // of the path.
    oc->oformat = LFF_guess_format(nullptr, path.c_str(), nullptr);
    ASSERT_NE(oc->oformat, nullptr);
    AVStream* st = LFF_av_new_stream(oc, 0);
    ASSERT_NE(st, nullptr);
    AVCodecContext* c = LFF_av_stream_codec(st);
    ASSERT_NE(c, nullptr);
    // Asking again must return the same context, because the settings made below have to be the
    // ones the stream keeps.
    EXPECT_EQ(LFF_av_stream_codec(st), c);
    const AVCodec* codec = LFF_avcodec_find_encoder(LFFMPEGCodecIdFromStored(LSTORED_CODEC_MPEG4));
    ASSERT_NE(codec, nullptr);
    c->codec_id = codec->id;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->width = w;
    c->height = h;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    // A group of one picture makes each frame a key frame, so no frame depends on another or is
    // reordered.
    c->gop_size = 1;
    st->time_base = c->time_base;
    // The encoder is opened first, then the file, and only then is the header written, since the
    // header describes the opened encoder and needs somewhere to go.
    ASSERT_GE(LFF_avcodec_open(c, codec), 0);
    ASSERT_GE(LFF_url_fopen(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(LFF_av_write_header(oc), 0);

    LFFMPEGAlignedBuffer pixels;
    ASSERT_TRUE(pixels.Allocate(static_cast<size_t>(LFF_avpicture_get_size(c->pix_fmt, w, h))));
    AVFrame* pic = LFF_avcodec_alloc_frame();
    ASSERT_GE(LFF_avpicture_fill(pic, pixels.Get(), c->pix_fmt, w, h), 0);
    pic->width = w;
    pic->height = h;
    pic->format = c->pix_fmt;
    std::vector<uint8_t> out(1 << 20);
    int written = 0;
    // One pass more than there are frames: passes 0 to 4 send pictures and pass 5 sends null,
    // which asks the encoder for a picture it may have held back.
    for (int i = 0; i <= frames; ++i) {
      LFFMPEGCodedFrame coded;
      int size;
      if (i < frames) {
        // Fills all three planes with one value, 0, 40, 80, 120 and 160 in turn, so that each
        // picture can be recognised by its luma when read back.
        memset(pixels.Get(), 40 * i, pixels.GetSize());
        pic->pts = i;
        size = LFF_avcodec_encode_video(c, out.data(), static_cast<int>(out.size()), pic, &coded);
      } else {
        size = LFF_avcodec_encode_video(c, out.data(), static_cast<int>(out.size()), nullptr, &coded);
      }
      ASSERT_GE(size, 0);
      // Zero bytes means that the encoder has taken the picture but has no output yet, which is
      // not a failure.
      if (size == 0) continue;
      AVPacket pkt{};
      // Resets fields such as the time stamps and flags, so it has to come before they are set.
      LFF_av_init_packet(&pkt);
      pkt.data = out.data();
      pkt.size = size;
      // Writing the header may have changed the stream's time base, so the encoder's time stamp is
      // converted even though both started at 1/25.
      pkt.pts = LFF_av_rescale_q(coded.pts, c->time_base, st->time_base);
      // Decoding order equals display order here, as no frame is reordered.
      pkt.dts = pkt.pts;
      if (coded.bKeyFrame) pkt.flags |= AV_PKT_FLAG_KEY;
      pkt.stream_index = st->index;
      ASSERT_EQ(LFF_av_interleaved_write_frame(oc, &pkt), 0);
      ++written;
    }
    EXPECT_EQ(written, frames);
    // The trailer still writes to the file, so it precedes the closing, and the context that holds
    // the file pointer is freed last.
    EXPECT_EQ(LFF_av_write_trailer(oc), 0);
    EXPECT_EQ(LFF_url_fclose(oc->pb), 0);
    oc->pb = nullptr;
    LFF_avcodec_close(c);
    LFF_avcodec_free_frame(&pic);
    LFF_avformat_free_context(oc);
  }
  {
    AVFormatContext* ic = nullptr;
    ASSERT_EQ(LFF_av_open_input_file(&ic, path.c_str(), nullptr, 0, nullptr), 0);
    ASSERT_GE(LFF_av_find_stream_info(ic), 0);
    const AVCodec* decoder = nullptr;
    // The two -1 values leave the choice of stream open and name no related stream. The call also
    // hands back the decoder that fits.
    int index = LFF_av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    ASSERT_GE(index, 0);
    ASSERT_NE(decoder, nullptr);
    AVCodecContext* c = LFF_av_stream_codec(ic->streams[index]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width, w);
    EXPECT_EQ(c->height, h);
    ASSERT_GE(LFF_avcodec_open(c, decoder), 0);
    AVFrame* frame = LFF_avcodec_alloc_frame();
    AVPacket pkt{};
    LFF_av_init_packet(&pkt);
    int decoded = 0;
    std::vector<int> lumas;
    while (LFF_av_read_frame(ic, &pkt) >= 0) {
      int got = 0;
      int used;
      do {
        used = LFF_avcodec_decode_video2(c, frame, &got, &pkt);
        ASSERT_GE(used, 0);
        if (got) {
          ++decoded;
          // The pictures are flat, so a sample near the middle stands for the whole plane.
          lumas.push_back(frame->data[0][w * h / 2 + w / 2]);
        }
      } while (used == 0 && got);
      LFF_av_free_packet(&pkt);
    }
    // Starts at 1 only to enter the loop. A null packet makes the decoder give up the pictures it
    // still holds, one for each call, until it reports none.
    int got = 1;
    while (got) {
      ASSERT_GE(LFF_avcodec_decode_video2(c, frame, &got, nullptr), 0);
      if (got) {
        ++decoded;
        lumas.push_back(frame->data[0][w * h / 2 + w / 2]);
      }
    }
    EXPECT_EQ(decoded, frames);
    // Pictures must arrive in the order written, so picture 3 should have a luma near 120. The
    // margin of 3 allows for lossy compression.
    for (size_t i = 0; i < lumas.size(); ++i) EXPECT_NEAR(lumas[i], 40 * static_cast<int>(i), 3) << i;
    LFF_avcodec_free_frame(&frame);
    LFF_avcodec_close(c);
    LFF_av_close_input_file(ic);
  }
}

TEST(FFmpegBinding, StoredNumbersMapBothWays) {
  struct {
    int32_t stored;
    AVCodecID id;
  } named[] = {{28, AV_CODEC_ID_H264},       {141, AV_CODEC_ID_VP8},   {13, AV_CODEC_ID_MPEG4},
               {31, AV_CODEC_ID_THEORA},     {26, AV_CODEC_ID_HUFFYUV}, {0x15001, AV_CODEC_ID_MP3},
               {86018, AV_CODEC_ID_AAC},     {65560, AV_CODEC_ID_PCM_BLURAY}, {86021, AV_CODEC_ID_VORBIS},
               {0x17004, AV_CODEC_ID_SSA}};
  for (auto const& n : named) {
    EXPECT_EQ(LFFMPEGCodecIdFromStored(n.stored), n.id) << n.stored;
    EXPECT_EQ(LFFMPEGCodecIdToStored(n.id), n.stored) << n.stored;
  }
  // Goes from FFmpeg's id to the stored number and back for each row, so two different ids sharing
  // one number would fail here.
  for (int i = 0; i < gFFMPEGCodecTableSize; ++i)
    EXPECT_EQ(LFFMPEGCodecIdFromStored(LFFMPEGCodecIdToStored(gFFMPEGCodecTable[i].id)), gFFMPEGCodecTable[i].id);
  // Numbers and codecs outside the table answer with a neutral value, AV_CODEC_ID_NONE one way and
  // 0 the other.
  EXPECT_EQ(LFFMPEGCodecIdFromStored(27), AV_CODEC_ID_NONE);
  EXPECT_EQ(LFFMPEGCodecIdToStored(AV_CODEC_ID_HEVC), 0);

  // The image library's codes through the stored pixel formats.
  const AVPixelFormat images[9] = {AV_PIX_FMT_BGRA,     AV_PIX_FMT_BGR24,   AV_PIX_FMT_RGB565LE,
                                   AV_PIX_FMT_RGB555LE, AV_PIX_FMT_RGB555LE, AV_PIX_FMT_RGBA,
                                   AV_PIX_FMT_YUYV422,  AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUVJ420P};
  // Indexed by the image code, in step with the array above. Codes 3 and 4 share 46, so a stored
  // format does not always lead back to one image code.
  const int32_t stored[9] = {30, 3, 44, 46, 46, 28, 1, 0, 12};
  for (int pf = 0; pf < 9; ++pf) {
    EXPECT_EQ(LFFMPEGStoredPixelFormatFromImage(pf), stored[pf]);
    EXPECT_EQ(LFFMPEGPixelFormatFromImage(pf), images[pf]);
  }
  // Codes run from 0 to 8, so 9 is the first one outside.
  EXPECT_EQ(LFFMPEGPixelFormatFromImage(9), AV_PIX_FMT_NONE);
  EXPECT_EQ(LFFMPEGPixelFormatFromStored(13), AV_PIX_FMT_YUVJ422P);
  EXPECT_EQ(LFFMPEGPixelFormatFromStored(4), AV_PIX_FMT_YUV422P);
  for (int i = 0; i < gFFMPEGPixelFormatTableSize; ++i)
    EXPECT_EQ(LFFMPEGPixelFormatToStored(gFFMPEGPixelFormatTable[i].fmt), gFFMPEGPixelFormatTable[i].stored);

  for (int s = 0; s <= 10; ++s)
    EXPECT_EQ(LFFMPEGSampleFormatToStored(LFFMPEGSampleFormatFromStored(s)), s);
  // Stored 10 means FFmpeg's end marker and not a real format. It has to survive the round trip
  // because a failed format lookup answers with that marker.
  EXPECT_EQ(LFFMPEGSampleFormatFromStored(10), AV_SAMPLE_FMT_NB);
  EXPECT_EQ(LFFMPEGSampleFormatFromStored(8), AV_SAMPLE_FMT_FLTP);
}

TEST(FFmpegMissing, EveryForwarderAnswersItsFailureValue) {
  ScopedManager missing(kNoFFmpeg);
  ASSERT_FALSE(missing.manager.IsLoaded());
  ASSERT_EQ(LFFMPEGManager::Get(), &missing.manager);
  for (int i = 1; i < LFFMPEG_LIBRARY_COUNT; ++i) {
    // Only libavutil was named wrongly; nothing is bound all the same.
    const char* name;
    int library;
    // Starts as true so that a false afterwards can only have come from the call.
    bool found = true;
    missing.manager.GetBinding(i, &name, &library, &found);
    EXPECT_FALSE(found) << name;
  }

  EXPECT_FALSE(LIsFFMPEGEncoderInstalled(LSTORED_CODEC_MP3));
  EXPECT_FALSE(LIsFFMPEGEncoderInstalled(LSTORED_CODEC_AC3));

  AVFormatContext* nullContext = nullptr;
  AVIOContext* pb = nullptr;
  AVPacket pkt{};
  // A mark that shows later whether initialising the packet wrote to it.
  pkt.pts = 77;
  AVFrame* noFrame = nullptr;
  uint8_t buf[16];
  // Neither 0 nor 1, so the check after the decode call proves that the forwarder cleared it even
  // though it failed.
  int got = 5;

  EXPECT_EQ(LFF_av_alloc_format_context(), nullptr);
  EXPECT_EQ(LFF_guess_format("mp4", nullptr, nullptr), nullptr);
  EXPECT_EQ(LFF_av_new_stream(nullContext, 0), nullptr);
  // The buffer is 16 bytes and not a real stream, so the forwarder must answer before it reads
  // through the pointer.
  EXPECT_EQ(LFF_av_stream_codec(reinterpret_cast<AVStream*>(buf)), nullptr);
  EXPECT_EQ(LFF_url_fopen(&pb, "/nonexistent", AVIO_FLAG_WRITE), -1);
  EXPECT_EQ(LFF_url_fclose(pb), -1);
  EXPECT_EQ(LFF_avio_alloc_context(buf, 16, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(LFF_av_write_header(nullContext), -1);
  EXPECT_EQ(LFF_av_write_frame(nullContext, &pkt), -1);
  EXPECT_EQ(LFF_av_interleaved_write_frame(nullContext, &pkt), -1);
  EXPECT_EQ(LFF_av_write_trailer(nullContext), -1);
  // Calls without a result have nothing to compare. They only have to return when no library is
  // bound.
  LFF_avformat_free_context(nullContext);

  EXPECT_EQ(LFF_av_open_input_file(&nullContext, "/nonexistent", nullptr, 0, nullptr), -1);
  EXPECT_EQ(LFF_av_find_stream_info(nullContext), -1);
  EXPECT_EQ(LFF_av_find_best_stream(nullContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0), -1);
  EXPECT_EQ(LFF_av_index_search_timestamp(nullptr, 0, 0), -1);
  EXPECT_EQ(LFF_av_read_frame(nullContext, &pkt), -1);
  EXPECT_EQ(LFF_av_seek_frame(nullContext, 0, 0, 0), -1);
  LFF_av_close_input_file(nullContext);

  EXPECT_EQ(LFF_avcodec_find_encoder(AV_CODEC_ID_MPEG4), nullptr);
  EXPECT_EQ(LFF_avcodec_find_decoder(AV_CODEC_ID_MPEG4), nullptr);
  EXPECT_EQ(LFF_avcodec_open(nullptr, nullptr), -1);
  EXPECT_EQ(LFF_avcodec_close(nullptr), -1);
  LFF_avcodec_flush_buffers(nullptr);
  EXPECT_EQ(LFF_avcodec_encode_video(nullptr, buf, 16, nullptr), -1);
  EXPECT_EQ(LFF_avcodec_encode_audio(nullptr, buf, 16, nullptr), -1);
  EXPECT_EQ(LFF_avcodec_encode_subtitle(nullptr, buf, 16, nullptr), -1);
  EXPECT_EQ(LFF_avcodec_decode_video2(nullptr, noFrame, &got, &pkt), -1);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(LFF_avcodec_decode_audio4(nullptr, noFrame, &got, &pkt), -1);

  EXPECT_EQ(LFF_avcodec_alloc_frame(), nullptr);
  LFF_avcodec_get_frame_defaults(nullptr);
  LFF_avcodec_free_frame(&noFrame);
  EXPECT_EQ(LFF_av_frame_get_best_effort_timestamp(nullptr), -1);
  LFF_av_init_packet(&pkt);
  EXPECT_EQ(pkt.pts, 77);  // untouched
  EXPECT_EQ(LFF_av_copy_packet(&pkt, &pkt), -1);
  LFF_av_free_packet(&pkt);

  EXPECT_EQ(LFF_avpicture_get_size(AV_PIX_FMT_YUV420P, 16, 16), -1);
  EXPECT_EQ(LFF_avpicture_fill(reinterpret_cast<AVFrame*>(buf), buf, AV_PIX_FMT_BGRA, 2, 2), -1);
  EXPECT_EQ(LFF_avpicture_deinterlace(nullptr, nullptr, AV_PIX_FMT_YUV420P, 16, 16), -1);
  EXPECT_EQ(LFF_sws_getContext(4, 4, AV_PIX_FMT_BGRA, 4, 4, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                               nullptr),
            nullptr);
  EXPECT_EQ(LFF_sws_scale(nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr), -1);
  LFF_sws_freeContext(nullptr);

  SwrContext* swr = nullptr;
  EXPECT_EQ(LFF_swr_alloc(), nullptr);
  EXPECT_EQ(LFF_swr_alloc_set_opts(nullptr, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_S16, 48000, AV_CH_LAYOUT_STEREO,
                                   AV_SAMPLE_FMT_S16, 44100, 0, nullptr),
            nullptr);
  EXPECT_EQ(LFF_swr_init(nullptr), -1);
  EXPECT_EQ(LFF_swr_convert(nullptr, nullptr, 0, nullptr, 0), -1);
  LFF_swr_free(&swr);
  uint8_t* samples = nullptr;
  int lineSize = 0;
  EXPECT_EQ(LFF_av_samples_alloc(&samples, &lineSize, 2, 1024, AV_SAMPLE_FMT_S16, 0), -1);
  EXPECT_EQ(LFF_av_samples_get_buffer_size(&lineSize, 2, 1024, AV_SAMPLE_FMT_S16, 0), -1);
  // This failure value is the end marker and not -1, and the next line shows that it is stored as
  // 10.
  EXPECT_EQ(LFF_av_get_alt_sample_fmt(AV_SAMPLE_FMT_S16P, 0), AV_SAMPLE_FMT_NB);
  EXPECT_EQ(LFFMPEGSampleFormatToStored(LFF_av_get_alt_sample_fmt(AV_SAMPLE_FMT_S16P, 0)), 10);
  EXPECT_EQ(LFF_av_get_default_channel_layout(2), -1);
  // Counts of channels and bits fail with 0, unlike the layout above, which fails with -1.
  EXPECT_EQ(LFF_av_get_channel_layout_nb_channels(AV_CH_LAYOUT_STEREO), 0);
  EXPECT_EQ(LFF_av_get_bits_per_sample_format(AV_SAMPLE_FMT_S16), 0);

  EXPECT_EQ(LFF_av_malloc(16), nullptr);
  LFF_av_free(nullptr);
  void* p = nullptr;
  LFF_av_freep(&p);
  unsigned int size = 0;
  EXPECT_EQ(LFF_av_fast_realloc(nullptr, &size, 16), nullptr);
  AVDictionary* dict = nullptr;
  EXPECT_EQ(LFF_av_dict_set(&dict, "a", "b", 0), -1);
  EXPECT_EQ(LFF_av_dict_get(dict, "a", nullptr, 0), nullptr);
  EXPECT_EQ(LFF_av_rescale(1, 2, 3), 0);
  EXPECT_EQ(LFF_av_rescale_rnd(1, 2, 3, AV_ROUND_NEAR_INF), 0);
  EXPECT_EQ(LFF_av_rescale_q(1, AVRational{1, 2}, AVRational{1, 3}), 0);
  // A failed fraction is 0/1, so a caller that divides by the denominator still has a valid
  // number.
  AVRational q = LFF_av_div_q(AVRational{1, 2}, AVRational{1, 3});
  EXPECT_EQ(q.num, 0);
  EXPECT_EQ(q.den, 1);
  q = LFF_av_d2q(0.5, 100);
  EXPECT_EQ(q.num, 0);
  EXPECT_EQ(q.den, 1);
}

TEST(FFmpegMissing, WithoutSwresampleTheRestStillWorks) {
  ScopedManager partial(kNoSwresample);
  EXPECT_TRUE(partial.manager.IsLoaded());
  EXPECT_EQ(partial.manager.hLibraries[LFFMPEG_SWRESAMPLE], nullptr);
  // Resampling calls answer as if nothing were loaded, while the codec calls further down still
  // find their encoders.
  EXPECT_EQ(LFF_swr_alloc(), nullptr);
  EXPECT_EQ(LFF_swr_alloc_set_opts(nullptr, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_S16, 48000, AV_CH_LAYOUT_STEREO,
                                   AV_SAMPLE_FMT_S16, 44100, 0, nullptr),
            nullptr);
  EXPECT_EQ(LFF_swr_init(nullptr), -1);
  EXPECT_NE(LFF_avcodec_find_encoder(AV_CODEC_ID_MPEG4), nullptr);
  EXPECT_TRUE(LIsFFMPEGEncoderInstalled(LSTORED_CODEC_MPEG4));
}

namespace {

// Guards the lines below, as messages may come from an encoder's worker threads.
std::mutex gLogLock;
std::vector<std::pair<LDebugLogLevel, std::string>> gLogLines;

// Stands in for the debug log's output function. The text is copied into a string, so the caller's
// buffer need not outlive the call.
void CatchLog(LDebugLogLevel level, const char* line) {
  std::lock_guard<std::mutex> lock(gLogLock);
  gLogLines.emplace_back(level, line);
}

// Standard error goes to a file while it lives.
class CapturedStderr {
 public:
  // Flushes first so that text already waiting still reaches the real standard error. Descriptor 2
  // itself is then redirected, which catches output from any library in the process and not just
  // from this code.
  CapturedStderr() {
    path = tavio_test::HomeFolder() + "/stderr.txt";
    fflush(stderr);
    saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      dup2(fd, 2);
      close(fd);
    }
  }
  // Flushes into the file before descriptor 2 is put back, then reads the file and deletes it.
  // Setting saved to -1 makes a second call harmless: it restores nothing, finds no file and
  // returns an empty string.
  std::string Take() {
    fflush(stderr);
    if (saved >= 0) {
      dup2(saved, 2);
      close(saved);
      saved = -1;
    }
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      fclose(f);
    }
    unlink(path.c_str());
    return text;
  }
  // Restores standard error when a test leaves before calling Take itself.
  ~CapturedStderr() { Take(); }

 private:
  std::string path;
  int saved = -1;
};

// Opens an encoder with a few settings and encodes frames of grey.
bool EncodeGrey(AVCodecID id, int64_t bitRate, int tolerance, int frames) {
  const AVCodec* codec = LFF_avcodec_find_encoder(id);
  if (!codec) return false;
  AVCodecContext* c = LFF_avcodec_alloc_context3(codec);
  c->width = 64;
  c->height = 48;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, 25};
  c->bit_rate = bitRate;
  // Zero leaves the codec's own default in place.
  if (tolerance > 0) c->bit_rate_tolerance = tolerance;
  bool ok = LFF_avcodec_open(c, codec) >= 0;
  AVFrame* f = LFF_avcodec_alloc_frame();
  // Format and size must be set before the frame is asked for its buffers, as they decide how
  // large these are.
  f->format = c->pix_fmt;
  f->width = c->width;
  f->height = c->height;
  ok = ok && LFF_av_frame_get_buffer(f, 0) >= 0;
  std::vector<uint8_t> out(1 << 20);
  for (int i = 0; ok && i < frames; ++i) {
    // Covers whole lines with their filler: 48 rows of luma and 24 of each chroma plane. The value
    // 128 is neutral in chroma and a middle grey in luma.
    for (int p = 0; p < 3; ++p) memset(f->data[p], 128, static_cast<size_t>(f->linesize[p]) * (p ? 24 : 48));
    f->pts = i;
    ok = LFF_avcodec_encode_video(c, out.data(), static_cast<int>(out.size()), f) >= 0;
  }
  // Null pictures drain the encoder until it has nothing left or fails. A failure here does not
  // change the result.
  while (ok && LFF_avcodec_encode_video(c, out.data(), static_cast<int>(out.size()), nullptr) > 0) {
  }
  LFF_avcodec_free_frame(&f);
  LFF_avcodec_free_context(&c);
  return ok;
}

}  // namespace

TEST(FFmpegBinding, MessagesGoToTheDebugLogAndNotToTheTerminal) {
  ASSERT_TRUE(LFFMPEGManager::Get()->IsLoaded());
  // Cleared before the function is installed, while nothing can be adding lines yet.
  gLogLines.clear();
  LDebugLogFunction old = LDebugLogSetFunctionForTesting(&CatchLog);
  std::string printed;
  // Other tests of this program quieten FFmpeg's own printing: its default.
  int oldLevel = av_log_get_level();
  // At this level FFmpeg's own callback would print the error and the information below, so an
  // empty capture shows that it has been replaced.
  av_log_set_level(AV_LOG_INFO);
  {
    // The first encoding runs at 4000000 bits a second and 25 frames a second, or 160000 bits a
    // frame, far above the tolerance of 1 that it is given.
    CapturedStderr capture;
    // The MPEG-4 encoder warns that the tolerance is too small and overrides it.
    EXPECT_TRUE(EncodeGrey(AV_CODEC_ID_MPEG4, 4000000, 1, 3));
    // The H.264 encoder reports its processor and statistics as information.
    if (avcodec_find_encoder_by_name("libx264")) {
      // Runs only where FFmpeg was built with libx264. Zero for the rate and the tolerance asks
      // for no particular bit rate.
      EXPECT_TRUE(EncodeGrey(AV_CODEC_ID_H264, 0, 0, 5));
    }
    av_log(nullptr, AV_LOG_ERROR, "an error %d\n", 42);
    av_log(nullptr, AV_LOG_INFO, "information\n");
    av_log(nullptr, AV_LOG_DEBUG, "detail\n");
    printed = capture.Take();
  }
  av_log_set_level(oldLevel);
  // Put back before the lines are read, so nothing is added to the vector during the loop, which
  // takes no lock.
  LDebugLogSetFunctionForTesting(old);
  EXPECT_EQ(printed, "");
  bool warning = false, error = false;
  for (auto const& [level, line] : gLogLines) {
    EXPECT_EQ(line.find("information"), std::string::npos);
    EXPECT_EQ(line.find("detail"), std::string::npos);
    EXPECT_EQ(line.find("frame I:"), std::string::npos) << line;
    // The line must also name the encoder, which shows that the source of a message is kept along
    // with its text.
    if (level == LDEBUGLOG_WARNING && line.find("bitrate tolerance") != std::string::npos &&
        line.find("mpeg4") != std::string::npos)
      warning = true;
    // An exact match: a message without a context gets the plain prefix, and its closing line
    // break is removed.
    if (level == LDEBUGLOG_ERROR && line == "FFmpeg: an error 42") error = true;
  }
  EXPECT_TRUE(warning);
  EXPECT_TRUE(error);
}

// The credits name the libraries as loaded: their version, their licence as
// the codec library reports it, and the source's address.
TEST(FFmpegBinding, LoadingPutsTheLibrariesOnTheCredits) {
  LFFMPEGManager* m = LFFMPEGManager::Get();
  ASSERT_TRUE(m->IsLoaded());
  // These pointers are called directly below, without a forwarder to catch a missing function, so
  // they must be checked first.
  ASSERT_NE(m->fn.av_version_info, nullptr);
  ASSERT_NE(m->fn.avcodec_license, nullptr);
  LStringLongTemplate<char> terms, credits;
  LGetLicenseTermsAndCredits(terms, credits);
  const std::string title = std::string("FFmpeg ") + m->fn.av_version_info();
  EXPECT_NE(std::string(credits.GetText()).find(title + " (https://ffmpeg.org/download.html)"), std::string::npos)
      << credits.GetText();
  // The licence has to follow its title on the very next line, with a carriage return and line
  // feed between them.
  EXPECT_NE(std::string(terms.GetText()).find(title + "\r\nLicence: " + m->fn.avcodec_license()), std::string::npos)
      << terms.GetText();
}

}  // namespace encode_ffmpeg_test
