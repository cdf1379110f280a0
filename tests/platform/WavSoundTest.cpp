// The WAV reader, and the player against ALSA's file plugin, which writes what it is given.
#include "TestSound.h"
#include "TestSupport.h"
#include "platform/Event.h"
#include "platform/WavSound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Low byte first, as RIFF wants it: 8000 is 0x1F40 and becomes the bytes 40 1F. Bits above the
// sixteenth are dropped.
std::string Le16(int v) { return std::string {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
std::string Le32(unsigned v)
{
    return Le16(static_cast<int>(v & 0xffff)) + Le16(static_cast<int>(v >> 16));
}

// A RIFF WAVE file; extra goes between the format and the data chunk.
std::string Wav(int channels, int bits, int rate, const std::string& data, const std::string& extra = "",
                int format = 1)
{
    // The fields come to 16 bytes, the size written before them. For two channels of 16 bits at
    // 22050 Hz, the byte rate is 88200 and the frame size 4.
    std::string fmt = Le16(format) + Le16(channels) + Le32(static_cast<unsigned>(rate)) +
                      Le32(static_cast<unsigned>(rate * channels * bits / 8)) + Le16(channels * bits / 8) + Le16(bits);
    std::string body = "WAVE" + std::string("fmt ") + Le32(16) + fmt + extra + "data" +
                       Le32(static_cast<unsigned>(data.size())) + data;
    // The RIFF size counts everything after itself, starting with the WAVE tag.
    return "RIFF" + Le32(static_cast<unsigned>(body.size())) + body;
}

// Makes a repeatable byte pattern: 11, 48, 85 and so on. Since 37 is odd, any 256 bytes in a row
// are all different, so lost, doubled or shifted samples show up in a comparison.
std::string Samples(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>((i * 37 + 11) & 0xff);
    return s;
}

TEST(WavReader, TakesPcmOfEightAndSixteenBitsAndSkipsOtherChunks)
{
    plat::WavData w;
    const std::string data = Samples(400);
    // The LIST chunk holds 3 bytes and one pad byte. A reader that skips only the 3 would look for
    // the data chunk one byte too early.
    ASSERT_TRUE(plat::ParseWav(Wav(2, 16, 22050, data, "LIST" + Le32(3) + "abc" + std::string(1, '\0')), w));
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bitsPerSample, 16);
    EXPECT_EQ(w.sampleRate, 22050);
    EXPECT_EQ(w.samples, data);

    // Apart from the plain text, each row spoils one property of a file that would otherwise be
    // taken. The last cut leaves 30 bytes: 12 of RIFF header, 8 of chunk header and only 10 of the
    // 16 format bytes.
    struct Bad {
        std::string bytes;
        const char* why;
    } bad[] = {
        {"not a wave file at all", "text"},
        {Wav(1, 8, 8000, data, "", 3), "float samples"},
        {Wav(3, 16, 8000, data), "three channels"},
        {Wav(1, 24, 8000, data), "24 bits"},
        {Wav(1, 8, 8000, data).substr(0, 30), "cut in its format chunk"},
    };
    for (const Bad& b : bad) {
        // A fresh string for each row, so a message left by an earlier row cannot pass for this
        // one's.
        std::string error;
        EXPECT_FALSE(plat::ParseWav(b.bytes, w, &error)) << b.why;
        EXPECT_FALSE(error.empty()) << b.why;
    }
}

// Points the home and configuration directories at a temporary one, so that the user's own ALSA
// settings play no part. A test that needs a device writes its settings there before it plays.
class WavPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
        // Copied before HOME is set anew, since setenv may invalidate the pointer that getenv
        // gave. A missing HOME is kept as an empty string, because a std::string cannot be built
        // from null.
        m_oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", m_dir.path().c_str(), 1);  // no ~/.asoundrc either
    }
    void TearDown() override
    {
        setenv("HOME", m_oldHome.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    // The device this sets up writes the samples it is given to the file that Out() names.
    void FileDevice() { test::WriteAsoundrc(m_dir.path(), test::FileOutputConfig(Out())); }
    std::string Out() const { return m_dir.file("out.raw"); }
    test::TempDir m_dir;
    std::string m_oldHome;
};

TEST_F(WavPlayer, TheDeviceGetsExactlyTheDataChunk)
{
    FileDevice();
    struct Case {
        int channels, bits;
        size_t bytes;
    } cases[] = {{1, 8, 4000}, {2, 16, 8000}};
    // The sounds are short to keep the test quick: 4000 bytes of 8-bit mono last half a second,
    // 8000 bytes of 16-bit stereo a quarter.
    for (const Case& c : cases) {
        const std::string data = Samples(c.bytes);
        const std::string path = m_dir.file("sound.wav");
        test::WriteFile(path, Wav(c.channels, c.bits, 8000, data));
        plat::WavData w;
        ASSERT_TRUE(plat::LoadWavFile(path, w));
        std::string error;
        ASSERT_TRUE(plat::PlayWav(w, nullptr, &error)) << error;
        EXPECT_EQ(test::ReadFile(Out()), data) << c.channels << " channels, " << c.bits << " bits";
        // Removed so that the next case cannot be compared with output left by this one.
        std::remove(Out().c_str());
    }
}

// FileDevice is not called here, so the temporary home has no sound settings and the play has to
// fail with a message.
TEST_F(WavPlayer, NoDeviceIsAFailure)
{
    plat::WavData w;
    ASSERT_TRUE(plat::ParseWav(Wav(1, 8, 8000, Samples(100)), w));
    std::string error;
    EXPECT_FALSE(plat::PlayWav(w, nullptr, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(WavPlayer, AStopEndsTheSoundEarly)
{
    FileDevice();
    plat::WavData w;
    ASSERT_TRUE(plat::ParseWav(Wav(1, 8, 8000, Samples(8000 * 20)), w));  // 20 s
    int asked = 0;
    // The callback says no three times and yes on the fourth call, so the stop comes once the play
    // is under way.
    EXPECT_FALSE(plat::PlayWav(w, [&] { return ++asked > 3; }));
    // The file holds what reached the device; less than the full 160000 bytes means that the rest
    // was never played.
    EXPECT_LT(test::ReadFile(Out()).size(), w.samples.size());
}

// A sound file may be huge while its data chunk is small: only the chunk is read.
TEST(WavFile, ReadsOnlyTheChunksItsHeaderNames)
{
    test::TempDir dir;
    const std::string data = Samples(3200);
    const std::string path = dir.file("huge.wav");
    test::WriteFile(path, Wav(1, 16, 8000, data));  // then 3 GB of nothing
    // Growing the file this way leaves a hole, which takes up next to no disk space on common file
    // systems. The LL keeps the shift from overflowing an int.
    ASSERT_EQ(::truncate(path.c_str(), 3LL << 30), 0);
    // The peak never falls, so it is read before the load and only its growth is judged. With the
    // sanitizers the check is compiled out, which would leave this variable unused.
    [[maybe_unused]] const long before = test::PeakRssKb();
    plat::WavData w;
    std::string error;
    ASSERT_TRUE(plat::LoadWavFile(path, w, &error)) << error;
    EXPECT_EQ(w.samples, data);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // their allocators and shadow keep memory
    EXPECT_LT(test::PeakRssKb() - before, 64 * 1024) << "kB more at the peak";
#endif

    // A data chunk past the cap is refused, however the file is laid out.
    const std::string big = dir.file("big.wav");
    // The first 40 bytes reach up to and including the "data" tag. A size of 8 MiB is put in place
    // of the real one, which makes a header of 44 bytes.
    test::WriteFile(big, Wav(1, 8, 8000, "").substr(0, 40) + Le32(8u << 20));
    // The file really has the 8 MiB it announces, so the refusal below comes from the cap and not
    // from missing data.
    ASSERT_EQ(::truncate(big.c_str(), 44 + (8LL << 20)), 0);
    EXPECT_FALSE(plat::LoadWavFile(big, w, &error, 4u << 20));
    EXPECT_NE(error.find("more sample data than"), std::string::npos) << error;
    // The cap is inclusive: a chunk of exactly 8 MiB passes a cap of 8 MiB.
    EXPECT_TRUE(plat::LoadWavFile(big, w, &error, 8u << 20)) << error;
    EXPECT_EQ(w.samples.size(), 8u << 20);
}

// A format chunk of odd size carries RIFF's pad byte after it; the data chunk follows the pad.
TEST(WavFile, AFormatChunkOfAnySizeIsTakenWithItsPad)
{
    test::TempDir dir;
    const std::string data = Samples(802);
    // 16 is the plain PCM size; the others add extra bytes to it, with both odd and even totals.
    for (unsigned size : {16u, 17u, 18u, 19u, 21u}) {
        std::string fmt = Le16(1) + Le16(1) + Le32(8000) + Le32(16000) + Le16(2) + Le16(16);
        fmt += std::string(size - 16, 'x');
        // The pad is not counted in the size field: for 17, the chunk says 17 but takes up 18
        // bytes.
        if (size & 1u)
            fmt += std::string(1, '\0');
        const std::string body = "WAVEfmt " + Le32(size) + fmt + "data" + Le32(static_cast<unsigned>(data.size())) + data;
        const std::string path = dir.file("odd.wav");
        test::WriteFile(path, "RIFF" + Le32(static_cast<unsigned>(body.size())) + body);
        // Declared inside the loop, so samples from the size before cannot satisfy the checks.
        plat::WavData w;
        std::string error;
        EXPECT_TRUE(plat::LoadWavFile(path, w, &error)) << size << ": " << error;
        EXPECT_EQ(w.samples, data) << size;
        EXPECT_EQ(w.bitsPerSample, 16) << size;
    }
}

TEST(WavFile, AFifoIsRefusedAtOnce)
{
    test::TempDir dir;
    const std::string fifo = dir.file("alert.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    plat::WavData w;
    std::string error;
    // Starts as true, so the check below passes only if the load really returned false.
    bool loaded = true;
    // Opening a FIFO for reading normally blocks until a writer comes, so the load runs under a
    // time limit. The second function is there to let a stuck reader go.
    ASSERT_TRUE(test::ReturnsWithin(test::ScaledMs(2000), [&] { loaded = plat::LoadWavFile(fifo, w, &error); },
                                    [&] { test::ReleaseFifoReader(fifo); }))
        << "a FIFO held the load";
    EXPECT_FALSE(loaded);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// A device that another program holds fails at once; one that stops taking samples ends the
// play at the stop (or after its stall bound) instead of holding the thread.
TEST_F(WavPlayer, AHeldDeviceFailsAtOnce)
{
    test::WriteAsoundrc(m_dir.path(), test::TestPcmConfig("held", 30));
    plat::WavData w;
    ASSERT_TRUE(plat::ParseWav(Wav(1, 8, 8000, Samples(800)), w));
    std::string error;
    bool played = true;
    const auto t0 = std::chrono::steady_clock::now();
    // The held device lets a blocking open go after 30 s: long past the bound.
    ASSERT_TRUE(test::ReturnsWithin(test::ScaledMs(5000), [&] { played = plat::PlayWav(w, nullptr, &error); }, [] {}))
        << "the open waited for the device";
    EXPECT_FALSE(played);
    EXPECT_EQ(error, "the sound device is busy");
    // The outer limit catches an open that hangs; this tighter one checks that the refusal is
    // prompt.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(1000)));
}

TEST_F(WavPlayer, AStalledDeviceEndsAtTheWakeOrItsStallBound)
{
    test::WriteAsoundrc(m_dir.path(), test::TestPcmConfig("stalled"));
    plat::WavData w;
    ASSERT_TRUE(plat::ParseWav(Wav(1, 8, 8000, Samples(8000 * 20)), w));  // 20 s
    plat::WakeFd wake;
    std::string error;
    bool played = true;
    std::chrono::steady_clock::duration took {};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        wake.Signal();
    });
    const bool returned = test::ReturnsWithin(
        test::ScaledMs(5000),
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            // The stall bound of 60 s is far beyond the 5 s limit, so only the wake can end this
            // play in time.
            played = plat::PlayWav(w, nullptr, &error, &wake, 60000);
            took = std::chrono::steady_clock::now() - t0;
        },
        [&] { wake.Signal(); });
    // Joined before the assertion, because leaving the test with a joinable thread would terminate
    // the program.
    stopper.join();
    ASSERT_TRUE(returned) << "the wake did not end the play";
    EXPECT_FALSE(played);
    EXPECT_EQ(error, "stopped");
    EXPECT_LT(took, std::chrono::milliseconds(300 + test::ScaledMs(700)));

    // Nobody stops it: the device's silence ends it.
    error.clear();
    // The wake is still signalled from the first play, so none is passed here, and the stall bound
    // of 400 ms has to end the play.
    ASSERT_TRUE(test::ReturnsWithin(test::ScaledMs(3000), [&] { played = plat::PlayWav(w, nullptr, &error, nullptr, 400); },
                                    [] {}));
    EXPECT_FALSE(played);
    // The message differs from "stopped", which tells a silent device from a requested stop.
    EXPECT_EQ(error, "the sound device takes nothing");
}

} // namespace
