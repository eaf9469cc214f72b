// The ALSA wave-output device on the sound servers that desktops run:
// PulseAudio, and PipeWire through pipewire-pulse, each reached as a user
// reaches it, through ALSA's default device routed to the pulse plugin
// (~/.asoundrc), each playing into a null sink.
#include "platform/alsa_wave_out.h"
#include "alsa_test_support.h"
#include "sound_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zelvo::wave {
namespace {

using namespace test;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

TTestFolder Folder;
const std::filesystem::path& ClientHome = Folder.Path;

class TClientEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Folder.Make("zelvo-client");
        ASSERT_FALSE(Folder.Path.empty());
        const std::string Templ = ClientHome.string();
        std::ofstream(ClientHome / ".asoundrc") << "pcm.!default { type pulse }\n";
        // Before the first ALSA call: ALSA reads its configuration once.
        setenv("HOME", Templ.c_str(), 1);
        unsetenv("ALSA_CONFIG_PATH");
    }
    void TearDown() override {
        Folder.Remove();
    }
};

std::chrono::milliseconds PlayTime(uint64_t Bytes, uint32_t Rate) {
    return std::chrono::milliseconds(Bytes / 4 * 1000 / Rate);
}

class SoundServer : public ::testing::TestWithParam<TSoundServer::TKind> {
protected:
    void SetUp() override {
        if (!Server.Start()) GTEST_SKIP() << Server.Name() << " cannot run here: " << Server.Why();
        Server.Use();
    }

    HWaveOut OpenDefault(TAlsaWaveOut& Driver, TSink& Sink, uint32_t Rate) {
        HWaveOut H = kNoWaveOut;
        const MMRESULT R = Driver.Open(&H, WAVE_MAPPER, Format(2, Rate, 16), &Sink);
        EXPECT_EQ(R, MMSYSERR_NOERROR) << Driver.GetErrorText(R);
        return H;
    }

    TSoundServer Server{GetParam()};
};

std::string ServerName(const ::testing::TestParamInfo<TSoundServer::TKind>& I) {
    return I.param == TSoundServer::TKind::PulseAudio ? "PulseAudio" : "PipeWire";
}

struct TRingCase {
    uint32_t Buffers, Bytes, Rate;
};

// Each ring plays a second of sound in real time, and on: the
// writer once holds a refill back for longer than the whole ring plays, so the
// server runs dry, as it does whenever a loaded machine stalls the program.
// The ring can never hold more than it holds: whatever the server waits for
// before it plays (again), and whatever it counts as delay, has to fit in it,
// or the sound crawls and stops. The smallest rings are the hard ones; the
// benchmark plays every one.
TEST_P(SoundServer, EveryRingPlaysInRealTimeAndOnAfterTheServerRanDry) {
    std::vector<TRingCase> Cases;
    for (const uint32_t Rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u}) Cases.push_back({2, 4096, Rate});
    Cases.push_back({3, 4096, 96000});
    Cases.push_back({4, 4096, 96000});
    Cases.push_back({2, 8192, 96000});

    TAlsaWaveOut Driver;
    for (const TRingCase& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Buffers) + " x " + std::to_string(C.Bytes) + " bytes at " +
                     std::to_string(C.Rate) + " Hz");
        TSink Sink;
        const HWaveOut H = OpenDefault(Driver, Sink, C.Rate);
        ASSERT_NE(H, kNoWaveOut);
        TRing R(C.Buffers, C.Bytes);
        for (WaveHdr& Hdr : R.Hdrs) ASSERT_EQ(Driver.PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        const auto T0 = TClock::now();
        for (size_t I = 0; I < C.Buffers; ++I) ASSERT_EQ(Driver.Write(H, R.Fill(I)), MMSYSERR_NOERROR);
        const auto Ring = PlayTime(uint64_t{C.Buffers} * C.Bytes, C.Rate);
        const auto Gap = Ring + 300ms;
        const size_t Total = std::max<size_t>(C.Buffers + 4, 1000ms / PlayTime(C.Bytes, C.Rate));
        size_t Written = C.Buffers;
        for (size_t Done = 0; Done < Total; ++Done) {
            // Past the driver's stall check, so a stream that stopped shows.
            ASSERT_TRUE(Sink.WaitFor(2 + Done, Ring + 10s)) << "buffer " << Done << " never came back";
            MMRESULT Error = MMSYSERR_NOERROR;
            ASSERT_EQ(Driver.GetDeviceError(H, Error), MMSYSERR_NOERROR);
            ASSERT_EQ(Error, MMSYSERR_NOERROR) << "after " << Done << " buffers: " << Driver.GetErrorText(Error);
            if (Done == 1) std::this_thread::sleep_for(Gap);
            if (Written < Total) {
                ASSERT_EQ(Driver.Write(H, R.Fill(Done % C.Buffers)), MMSYSERR_NOERROR);
                ++Written;
            }
        }
        // Twice the time it should take, and then some: a crawl is far slower.
        const auto Sound = PlayTime(uint64_t{Total} * C.Bytes, C.Rate) + Gap;
        EXPECT_LT(TClock::now() - T0, 2 * Sound + 3s) << "for " << Sound.count() << " ms of sound and gap";
        for (WaveHdr& Hdr : R.Hdrs) EXPECT_EQ(Driver.UnprepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        ASSERT_EQ(Driver.Close(H), MMSYSERR_NOERROR);
    }
}

// Runs F on a thread of its own and says whether it ended within Limit; if
// not, the server is let go on so that F can end, and the test fails.
template <class F>
std::chrono::milliseconds TimeBounded(TSoundServer& Server, std::chrono::milliseconds Limit, F&& Fn) {
    const auto T0 = TClock::now();
    auto Done = std::async(std::launch::async, std::forward<F>(Fn));
    if (Done.wait_for(Limit + 10s) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting after " << (Limit + 10s).count() << " ms";
        Server.Thaw();
    }
    Done.wait();
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - T0);
}

// SIGSTOP on the server while it plays: stopping, closing and letting go of
// the driver (what OFF and Exit do) each return within a short bound, and
// the sink hears nothing more once the device is closed.
TEST_P(SoundServer, AHungServerHoldsNeitherStopNorExitUp) {
    TSink Sink;
    TRing R(4, 48000 * 4);  // a second each
    auto Driver = std::make_unique<TAlsaWaveOut>();
    const HWaveOut H = OpenDefault(*Driver, Sink, 48000);
    ASSERT_NE(H, kNoWaveOut);
    for (WaveHdr& Hdr : R.Hdrs) ASSERT_EQ(Driver->PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
    for (size_t I = 0; I < 4; ++I) ASSERT_EQ(Driver->Write(H, R.Fill(I)), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(300ms);
    Server.Freeze();
    std::this_thread::sleep_for(300ms);  // the worker is in the plugin by now, or soon

    const auto Took = TimeBounded(Server, 2s, [&] {
        Driver->Reset(H);
        for (WaveHdr& Hdr : R.Hdrs) Driver->UnprepareHeader(H, &Hdr);
        EXPECT_EQ(Driver->Close(H), MMSYSERR_NOERROR);
        Driver.reset();
    });
    EXPECT_LT(Took, 2s) << "stop and exit took " << Took.count() << " ms";
    const size_t Heard = Sink.Size();
    Server.Thaw();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Sink.Size(), Heard);
    EXPECT_EQ(Sink.Notes().back().N, Notice::Close);
}

// ON while the server hangs: the open gives up instead of holding the window.
TEST_P(SoundServer, OpeningOnAHungServerGivesUpSoon) {
    TAlsaWaveOut Driver;
    Server.Freeze();
    TSink Sink;
    HWaveOut H = kNoWaveOut;
    MMRESULT R = MMSYSERR_NOERROR;
    const auto Took = TimeBounded(Server, 4s, [&] { R = Driver.Open(&H, WAVE_MAPPER, Format(2, 48000, 16), &Sink); });
    EXPECT_LT(Took, 4s) << "the open took " << Took.count() << " ms";
    EXPECT_NE(R, MMSYSERR_NOERROR);
    EXPECT_EQ(H, kNoWaveOut);
    EXPECT_FALSE(Driver.GetErrorText(R).empty());
    Server.Thaw();
    if (R == MMSYSERR_NOERROR) Driver.Close(H);
    // And once it answers again, it plays.
    TSink After;
    const HWaveOut H2 = OpenDefault(Driver, After, 48000);
    ASSERT_NE(H2, kNoWaveOut);
    TRing Ring(1, 4800 * 4);
    ASSERT_EQ(Driver.PrepareHeader(H2, &Ring.Hdrs[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(Driver.Write(H2, Ring.Fill(0)), MMSYSERR_NOERROR);
    ASSERT_TRUE(After.WaitFor(2));
    EXPECT_EQ(Driver.UnprepareHeader(H2, &Ring.Hdrs[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(Driver.Close(H2), MMSYSERR_NOERROR);
}

// Nobody presses OFF: a server that hangs while playing ends the playback by
// itself, every buffer handed back, with the reason to read.
TEST_P(SoundServer, AServerThatHangsWhilePlayingIsLetGoOf) {
    TAlsaWaveOut Driver;
    TSink Sink;
    TRing R(4, 48000 * 4);
    const HWaveOut H = OpenDefault(Driver, Sink, 48000);
    ASSERT_NE(H, kNoWaveOut);
    for (WaveHdr& Hdr : R.Hdrs) ASSERT_EQ(Driver.PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
    for (size_t I = 0; I < 4; ++I) ASSERT_EQ(Driver.Write(H, R.Fill(I)), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(300ms);
    Server.Freeze();
    // The four seconds of sound cannot explain the wait: the stall check can.
    const bool AllBack = Sink.WaitFor(5, 15s);
    Server.Thaw();
    ASSERT_TRUE(AllBack);
    MMRESULT Error = MMSYSERR_NOERROR;
    ASSERT_EQ(Driver.GetDeviceError(H, Error), MMSYSERR_NOERROR);
    EXPECT_NE(Error, MMSYSERR_NOERROR);
    for (WaveHdr& Hdr : R.Hdrs) EXPECT_EQ(Driver.UnprepareHeader(H, &Hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(Driver.Close(H), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServer,
                         ::testing::Values(TSoundServer::TKind::PulseAudio, TSoundServer::TKind::PipeWire),
                         ServerName);

} // namespace
} // namespace zelvo::wave

#if defined(__SANITIZE_THREAD__)
// The pulse plugin's client library is not built for ThreadSanitizer, which
// then sees its threads share memory without seeing how they agree on it.
// Only what happens inside that library is passed over.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libpulse.so\n"
           "called_from_lib:libpulsecommon\n"
           "race:libpulse.so\n"
           "race:libpulsecommon\n";
}
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zelvo::wave::TClientEnvironment);
    return RUN_ALL_TESTS();
}
