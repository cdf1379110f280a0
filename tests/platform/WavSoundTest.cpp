// The WAV reader, and the player against ALSA's file plugin, which writes what it is given.
#include "TestSupport.h"
#include "platform/WavSound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

std::string Le16(int v) { return std::string {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
std::string Le32(unsigned v)
{
    return Le16(static_cast<int>(v & 0xffff)) + Le16(static_cast<int>(v >> 16));
}

// A RIFF WAVE file; extra goes between the format and the data chunk.
std::string Wav(int channels, int bits, int rate, const std::string& data, const std::string& extra = "",
                int format = 1)
{
    std::string fmt = Le16(format) + Le16(channels) + Le32(static_cast<unsigned>(rate)) +
                      Le32(static_cast<unsigned>(rate * channels * bits / 8)) + Le16(channels * bits / 8) + Le16(bits);
    std::string body = "WAVE" + std::string("fmt ") + Le32(16) + fmt + extra + "data" +
                       Le32(static_cast<unsigned>(data.size())) + data;
    return "RIFF" + Le32(static_cast<unsigned>(body.size())) + body;
}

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
    ASSERT_TRUE(plat::ParseWav(Wav(2, 16, 22050, data, "LIST" + Le32(3) + "abc" + std::string(1, '\0')), w));
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bitsPerSample, 16);
    EXPECT_EQ(w.sampleRate, 22050);
    EXPECT_EQ(w.samples, data);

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
        std::string error;
        EXPECT_FALSE(plat::ParseWav(b.bytes, w, &error)) << b.why;
        EXPECT_FALSE(error.empty()) << b.why;
    }
}

class WavPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
        m_oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", m_dir.path().c_str(), 1);  // no ~/.asoundrc either
    }
    void TearDown() override
    {
        setenv("HOME", m_oldHome.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void FileDevice()
    {
        ::mkdir(m_dir.file("alsa").c_str(), 0700);
        test::WriteFile(m_dir.file("alsa/asoundrc"), "pcm.!default { type file slave.pcm \"null\" file \"" + Out() +
                                                         "\" format \"raw\" }\n");
    }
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
    for (const Case& c : cases) {
        const std::string data = Samples(c.bytes);
        const std::string path = m_dir.file("sound.wav");
        test::WriteFile(path, Wav(c.channels, c.bits, 8000, data));
        plat::WavData w;
        ASSERT_TRUE(plat::LoadWavFile(path, w));
        std::string error;
        ASSERT_TRUE(plat::PlayWav(w, nullptr, &error)) << error;
        EXPECT_EQ(test::ReadFile(Out()), data) << c.channels << " channels, " << c.bits << " bits";
        std::remove(Out().c_str());
    }
}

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
    EXPECT_FALSE(plat::PlayWav(w, [&] { return ++asked > 3; }));
    EXPECT_LT(test::ReadFile(Out()).size(), w.samples.size());
}

} // namespace
