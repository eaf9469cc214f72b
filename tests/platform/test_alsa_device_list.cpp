// The ALSA driver's device list against configurations that change while it
// runs (alsa-list-test.conf and the file its hook loads), and against the
// system's own configuration with ALSA's plugin package installed.
#include "platform/alsa_wave_out.h"
#include "alsa_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace zelvo::wave {
namespace {

using namespace test;

TTestFolder Folder;
const std::filesystem::path& TestDir = Folder.Path;

class TListEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Folder.Make("zelvo-alsa-list");
        ASSERT_FALSE(Folder.Path.empty());
        const std::string Templ = TestDir.string();
        setenv("ZELVO_ALSA_TEST_DIR", Templ.c_str(), 1);
        setenv("ALSA_CONFIG_PATH", ZELVO_ALSA_LIST_CONF, 1);
    }
    void TearDown() override {
        Folder.Remove();
    }
};

// The ALSA names of the list, in order.
std::vector<std::string> Listed(TAlsaWaveOut& Driver) {
    std::vector<std::string> Names;
    const uint32_t N = Driver.GetNumDevs();
    for (uint32_t Id = 0; Id < N; ++Id) {
        std::string Name;
        EXPECT_EQ(Driver.GetAlsaName(Id, Name), MMSYSERR_NOERROR);
        Names.push_back(Name);
    }
    return Names;
}

class AlsaDeviceListing : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove(TestDir / "late.conf"); }
    void TearDown() override { std::filesystem::remove(TestDir / "late.conf"); }

    // What a user's ~/.asoundrc holds once a server has come up: "default" goes
    // to it, and it brings a device of its own.
    static void ServerComesUp() {
        std::ofstream Out(TestDir / "late.conf");
        for (const char* Name : {"!default", "zelvo_late"})
            Out << "pcm." << Name << " { type file slave.pcm { type null } file \"" << (TestDir / Name).string()
                << ".raw\" format raw truncate true hint { show on description \"Zelvo " << Name << "\" } }\n";
    }

    // Plays a few frames on list position Id; what the device captured.
    std::vector<uint8_t> PlayOn(uint32_t Id, const std::string& Capture) {
        WaveFormatEx F;
        F.nChannels = 2;
        F.nBlockAlign = 4;
        F.nAvgBytesPerSec = F.nSamplesPerSec * 4;
        HWaveOut H = kNoWaveOut;
        const MMRESULT R = Driver.Open(&H, Id, F, nullptr);
        EXPECT_EQ(R, MMSYSERR_NOERROR) << Driver.GetErrorText(R);
        if (R != MMSYSERR_NOERROR) return {};
        std::vector<uint8_t> Data(4096);
        for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I * 7 + 1);
        WaveHdr Hdr;
        Hdr.lpData = Data.data();
        Hdr.dwBufferLength = static_cast<uint32_t>(Data.size());
        EXPECT_EQ(Driver.PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        EXPECT_EQ(Driver.Write(H, &Hdr), MMSYSERR_NOERROR);
        // Unpaced, the buffer is done once written; the limit only keeps a hang from blocking the run.
        const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        MMRESULT Closed;
        while ((Closed = Driver.Close(H)) == WAVERR_STILLPLAYING && std::chrono::steady_clock::now() < Until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(Closed, MMSYSERR_NOERROR);
        std::ifstream In(TestDir / Capture, std::ios::binary);
        const std::vector<uint8_t> Got{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        EXPECT_EQ(Got, Data) << Capture;
        return Got;
    }

    TAlsaWaveOut Driver{TAlsaWaveOutOptions{.Paced = false}};
};

TEST_F(AlsaDeviceListing, DefaultComesFirstUnhintedAndWrappersAreLeftOut) {
    EXPECT_EQ(Listed(Driver), (std::vector<std::string>{"default", "zelvo_server", "zelvo_own_plug"}));
    std::string Name;
    ASSERT_EQ(Driver.GetDevCaps(0, Name), MMSYSERR_NOERROR);
    EXPECT_EQ(Name, "default");
}

// ALSA keeps the configuration it read first; the driver must not.
TEST_F(AlsaDeviceListing, ADeviceThatComesUpAfterTheListingPlays) {
    Listed(Driver);
    // ON before the server runs, on "default": ALSA reads its configuration
    HWaveOut H = kNoWaveOut;
    EXPECT_NE(Driver.Open(&H, 0, WaveFormatEx{}, nullptr), MMSYSERR_NOERROR) << "no server yet";
    ServerComesUp();
    // a new listing offers the server's own device, and it plays
    const auto Names = Listed(Driver);
    const auto Late = std::find(Names.begin(), Names.end(), "zelvo_late");
    ASSERT_NE(Late, Names.end());
    PlayOn(static_cast<uint32_t>(Late - Names.begin()), "zelvo_late.raw");
    // the position chosen before, "default", now plays on the server
    ASSERT_EQ(Names.at(0), "default");
    PlayOn(0, "!default.raw");
}

// The list on this machine's own configuration, plugin package included.
TEST(AlsaSystemDeviceList, OffersNoneOfThePluginPackagesWrappers) {
    const std::filesystem::path Plugins = "/usr/share/alsa/alsa.conf.d/60-vdownmix.conf";
    if (!std::filesystem::exists(Plugins)) GTEST_SKIP() << "libasound2-plugins is not installed";
    const std::string Saved = getenv("ALSA_CONFIG_PATH");
    unsetenv("ALSA_CONFIG_PATH");
    TAlsaWaveOut Driver;
    const auto Names = Listed(Driver);
    setenv("ALSA_CONFIG_PATH", Saved.c_str(), 1);
    ASSERT_FALSE(Names.empty());
    EXPECT_EQ(Names[0], "default");
    for (const char* Wrapper : {"lavrate", "samplerate", "speexrate", "speex", "upmix", "vdownmix", "jack", "oss"})
        EXPECT_EQ(std::count(Names.begin(), Names.end(), Wrapper), 0) << Wrapper;
    EXPECT_EQ(std::count(Names.begin(), Names.end(), "pulse"), 1) << "a sound server stays";
}

} // namespace
} // namespace zelvo::wave

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zelvo::wave::TListEnvironment);
    return RUN_ALL_TESTS();
}
