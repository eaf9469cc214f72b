// The ALSA wave-output device, run against file PCMs over ALSA's null device
// (alsa-test.conf), so that it runs without a sound card and every byte
// "played" can be read back.
#include "platform/alsa_wave_out.h"
#include "alsa_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zelvo::wave {
namespace {

using namespace test;

// Filled in by the environment's SetUp. TestDir is a reference, so it sees the path that is set
// there.
TTestFolder Folder;
const std::filesystem::path& TestDir = Folder.Path;

class TAlsaTestEnvironment : public ::testing::Environment {
public:
    // Runs once before any test. It passes through environment variables the test configuration
    // and the folder from which the captures (capture.raw, default.raw, tick.raw) are read back.
    void SetUp() override {
        Folder.Make("zelvo-alsa");
        ASSERT_FALSE(Folder.Path.empty());
        const std::string Templ = TestDir.string();
        // Before the first ALSA call: the configuration is read once.
        setenv("ZELVO_ALSA_TEST_DIR", Templ.c_str(), 1);
        setenv("ALSA_CONFIG_PATH", ZELVO_ALSA_TEST_CONF, 1);
        // The same plugin path is also opened with dlopen by the pause test, to read the tick
        // device's count of played frames.
        setenv("ZELVO_ALSA_TEST_PLUGIN", ZELVO_ALSA_TEST_PLUGIN, 1);
    }
    void TearDown() override {
        Folder.Remove();
    }
};

// Reads a capture whole, as bytes. A file that does not exist gives an empty vector, which then
// fails the comparison.
std::vector<uint8_t> ReadFile(const std::string& Name) {
    std::ifstream In(TestDir / Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

class AlsaWaveOut : public ::testing::Test {
protected:
    // Returns the position of an ALSA name in the driver's list. A name that is not listed fails
    // the test but still returns WAVE_MAPPER - 1, so the caller goes on with an id other than the
    // mapper instead of stopping here.
    uint32_t IdOf(const std::string& AlsaName) {
        const uint32_t N = Driver.GetNumDevs();
        for (uint32_t Id = 0; Id < N; ++Id) {
            std::string Name;
            if (Driver.GetAlsaName(Id, Name) == MMSYSERR_NOERROR && Name == AlsaName) return Id;
        }
        ADD_FAILURE() << AlsaName << " is not listed";
        return WAVE_MAPPER - 1;
    }

    // Waits for the first notice, the Open one. In the test that follows, index 0 of Notes() is
    // therefore Open, and the Done notices start at index 1.
    HWaveOut OpenOn(const std::string& AlsaName, const WaveFormatEx& F = Format(2, 22050, 16)) {
        HWaveOut H = kNoWaveOut;
        EXPECT_EQ(Driver.Open(&H, IdOf(AlsaName), F, &Sink), MMSYSERR_NOERROR);
        EXPECT_TRUE(Sink.WaitFor(1));
        return H;
    }

    // An ASSERT inside a helper returns only from the helper; the test itself goes on.
    void PrepareAll(HWaveOut H, TRing& R) {
        for (WaveHdr& Hdr : R.Hdrs) ASSERT_EQ(Driver.PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
    }

    void UnprepareAndClose(HWaveOut H, TRing& R) {
        for (WaveHdr& Hdr : R.Hdrs) EXPECT_EQ(Driver.UnprepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        EXPECT_EQ(Driver.Close(H), MMSYSERR_NOERROR);
        // Close must be the last notice: nothing may arrive after it.
        ASSERT_FALSE(Sink.Notes().empty());
        EXPECT_EQ(Sink.Notes().back().N, Notice::Close);
    }

    // The Done notices after Open, as header pointers.
    std::vector<WaveHdr*> DoneHeaders() {
        // Collects the Done notices in arrival order, leaving out Open and Close.
        std::vector<WaveHdr*> V;
        for (const TNote& N : Sink.Notes())
            if (N.N == Notice::Done) V.push_back(N.Hdr);
        return V;
    }

    // Members are destroyed in reverse order, so Driver goes first and never notifies a Sink that
    // is already gone.
    TSink Sink;  // outlives the driver
    // Unpaced, a file PCM is written as fast as it takes data, so these tests do not wait in real
    // time.
    TAlsaWaveOut Driver{TAlsaWaveOutOptions{.Paced = false}};
};

// --- the device list ---

TEST(AlsaDeviceList, OffersPlaybackDevicesAsAPersonReadsThem) {
    // Each case feeds a hint list to SelectAlsaPlaybackDevices and gives the list it must produce.
    // The two are compared by Name and AlsaName, in order.
    struct TCase {
        const char* What;
        std::vector<TAlsaHint> Hints;
        std::vector<TAlsaDevice> Expected;
    };
    // The first description line shared by the PCH card's hints. In the expectations it names that
    // card's single entry.
    const std::string Analog = "HDA Intel PCH, ALC892 Analog";
    // In the desktop case the expected list starts with default, then pulse, then mytone under the
    // first line of its description. Analog follows as sysdefault:CARD=PCH, and "HDA Intel HDMI,
    // HDMI 0" as plughw:CARD=HDMI,DEV=3. Left out are null, dmix, usbstream, the HDMI 1 plughw and
    // the two hints whose third field is Input.
    const std::vector<TCase> Cases = {
        {"no sound card", {{"null", "Discard all samples (playback) or generate zero samples (capture)", ""}}, {}},
        {"a desktop with PulseAudio, one analog and one HDMI card",
         {
             {"null", "Discard all samples", ""},
             {"pulse", "PulseAudio Sound Server", ""},
             {"default", "Default ALSA Output (currently PulseAudio Sound Server)", ""},
             {"mytone", "My tone box\nfrom .asoundrc", ""},
             {"dmix", "Direct sample mixing device", ""},
             {"hw:CARD=PCH,DEV=0", Analog + "\nDirect hardware device without any conversions", ""},
             {"plughw:CARD=PCH,DEV=0", Analog + "\nHardware device with all software conversions", ""},
             {"sysdefault:CARD=PCH", Analog + "\nDefault Audio Device", ""},
             {"front:CARD=PCH,DEV=0", Analog + "\nFront output / input", ""},
             {"surround51:CARD=PCH,DEV=0", Analog + "\n5.1 Surround output to Front, Center, Rear and Subwoofer speakers", ""},
             {"iec958:CARD=PCH,DEV=0", Analog + "\nIEC958 (S/PDIF) Digital Audio Output", ""},
             {"dmix:CARD=PCH,DEV=0", Analog + "\nDirect sample mixing device", ""},
             {"dsnoop:CARD=PCH,DEV=0", Analog + "\nDirect sample snooping device", ""},
             {"hdmi:CARD=HDMI,DEV=0", "HDA Intel HDMI, HDMI 0\nHDMI Audio Output", ""},
             {"plughw:CARD=HDMI,DEV=3", "HDA Intel HDMI, HDMI 0\nHardware device with all software conversions", ""},
             {"plughw:CARD=HDMI,DEV=7", "HDA Intel HDMI, HDMI 1\nHardware device with all software conversions", ""},
             {"usbstream:CARD=PCH", "HDA Intel PCH\nUSB Stream Output", ""},
             {"sysdefault:CARD=Mic", "USB Microphone\nDefault Audio Device", "Input"},
             {"plughw:CARD=Mic,DEV=0", "USB Microphone\nHardware device with all software conversions", "Input"},
         },
         {
             {"Default ALSA Output (currently PulseAudio Sound Server)", "default"},
             {"PulseAudio Sound Server", "pulse"},
             {"My tone box", "mytone"},
             {Analog, "sysdefault:CARD=PCH"},
             {"HDA Intel HDMI, HDMI 0", "plughw:CARD=HDMI,DEV=3"},
         }},
        {"names that collide take the second line, else the ALSA name",
         {
             {"usb1", "USB Audio\nFront jack", ""},
             {"usb2", "USB Audio\nRear jack", ""},
             {"box1", "Box", ""},
             {"box2", "Box", ""},
             {"twin1", "Twin\nSame", ""},
             {"twin2", "Twin\nSame", ""},
             {"nodesc", "", ""},
         },
         {
             {"USB Audio (Front jack)", "usb1"},
             {"USB Audio (Rear jack)", "usb2"},
             {"Box (box1)", "box1"},
             {"Box (box2)", "box2"},
             {"Twin (twin1)", "twin1"},
             {"Twin (twin2)", "twin2"},
             {"nodesc", "nodesc"},
         }},
    };
    // In the collision case, colliding first lines take the second line in parentheses, as in USB
    // Audio (Front jack). When there is no second line, or it collides too, they take the ALSA
    // name instead, as in Box (box1) and Twin (twin1). An empty description shows the ALSA name
    // alone.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const auto Got = SelectAlsaPlaybackDevices(C.Hints);
        ASSERT_EQ(Got.size(), C.Expected.size());
        for (size_t I = 0; I < Got.size(); ++I) {
            EXPECT_EQ(Got[I].Name, C.Expected[I].Name) << I;
            EXPECT_EQ(Got[I].AlsaName, C.Expected[I].AlsaName) << I;
        }
    }
}

// Walks the whole list once, keeping (ALSA name, shown name) pairs, and checks that default sits
// at id 0 with its configured description.
TEST_F(AlsaWaveOut, ListsTheConfiguredDevicesWithDefaultFirst) {
    const uint32_t N = Driver.GetNumDevs();
    std::vector<std::pair<std::string, std::string>> Seen;
    for (uint32_t Id = 0; Id < N; ++Id) {
        std::string Name, Alsa;
        ASSERT_EQ(Driver.GetDevCaps(Id, Name), MMSYSERR_NOERROR);
        ASSERT_EQ(Driver.GetAlsaName(Id, Alsa), MMSYSERR_NOERROR);
        Seen.emplace_back(Alsa, Name);
    }
    ASSERT_FALSE(Seen.empty());
    EXPECT_EQ(Seen[0], std::make_pair(std::string("default"), std::string("Zelvo test default")));
    auto Has = [&](const std::string& Alsa, const std::string& Name) {
        // Exactly one occurrence, so a device listed twice fails just as one that is missing does.
        return std::count(Seen.begin(), Seen.end(), std::make_pair(Alsa, Name)) == 1;
    };
    EXPECT_TRUE(Has("zelvo_capture", "Zelvo capture (first)"));
    EXPECT_TRUE(Has("zelvo_twin", "Zelvo capture (second)"));
    EXPECT_TRUE(Has("zelvo_full", "Zelvo full disk"));
    EXPECT_TRUE(Has("zelvo_missing", "Zelvo missing card"));
    // null and zelvo_hidden must not be offered.
    for (const auto& [Alsa, Name] : Seen) {
        EXPECT_NE(Alsa, "null");
        EXPECT_NE(Alsa, "zelvo_hidden");
    }
    std::string Name;
    // N is one past the last id.
    EXPECT_EQ(Driver.GetDevCaps(N, Name), MMSYSERR_BADDEVICEID);
    // A second listing keeps the ids.
    ASSERT_EQ(Driver.GetNumDevs(), N);
    for (uint32_t Id = 0; Id < N; ++Id) {
        ASSERT_EQ(Driver.GetAlsaName(Id, Name), MMSYSERR_NOERROR);
        EXPECT_EQ(Name, Seen[Id].first);
    }
}

// --- playing ---

struct TPlayCase {
    const char* What;
    uint16_t Channels;
    uint32_t Rate;
    uint16_t Bits;
    // Buffer size in frames; in bytes it is this times nBlockAlign.
    uint32_t FramesPerBuffer;
    // Whether the driver plays by its own clock (SetPaced) or writes flat out.
    bool Paced;
};

// gtest prints a failing parameter through PrintTo, so failures show the case's name instead of
// raw bytes.
void PrintTo(const TPlayCase& C, std::ostream* Os) { *Os << C.What; }

class AlsaPlayback : public AlsaWaveOut, public ::testing::WithParamInterface<TPlayCase> {};

// The ring is refilled and rewritten on every Done, as the audio component does.
TEST_P(AlsaPlayback, EveryByteWrittenIsPlayedInOrderAndEachBufferComesBackOnce) {
    const TPlayCase& C = GetParam();
    // The fixture's driver starts unpaced; each case sets its own mode before Open.
    Driver.SetPaced(C.Paced);
    const WaveFormatEx F = Format(C.Channels, C.Rate, C.Bits);
    const HWaveOut H = OpenOn("zelvo_capture", F);
    ASSERT_NE(H, kNoWaveOut);
    bool Soft = false;
    ASSERT_EQ(Driver.IsSoftwareClocked(H, Soft), MMSYSERR_NOERROR);
    // zelvo_capture keeps no time of its own, so the driver must report that it clocks this device
    // in software.
    EXPECT_TRUE(Soft);

    // Four headers in the ring and fourteen buffers in all: four are written up front, and one is
    // rewritten for each of the first ten Done notices.
    constexpr size_t Slots = 4, Total = 14;
    TRing R(Slots, size_t{C.FramesPerBuffer} * F.nBlockAlign);
    PrepareAll(H, R);
    std::vector<WaveHdr*> Written;
    for (size_t I = 0; I < Slots; ++I) {
        WaveHdr* Hdr = R.Fill(I);
        ASSERT_EQ(Driver.Write(H, Hdr), MMSYSERR_NOERROR);
        Written.push_back(Hdr);
    }
    for (size_t Done = 0; Done < Total; ++Done) {
        // Waits for the Open notice plus Done + 1 Done notices; the newest one is at index 1 +
        // Done.
        ASSERT_TRUE(Sink.WaitFor(2 + Done)) << "Done " << Done << " never came";
        const TNote N = Sink.Notes()[1 + Done];
        ASSERT_EQ(N.N, Notice::Done);
        ASSERT_EQ(N.H, H);
        // Buffers come back in the order they were written.
        ASSERT_EQ(N.Hdr, Written[Done]);
        // A returned header is done and still prepared, and no longer in the queue.
        EXPECT_EQ(N.Hdr->dwFlags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED), WHDR_DONE | WHDR_PREPARED);
        if (Written.size() < Total) {
            // The ring's next slot is the header that just came back, so a header is reused only
            // once it is free.
            WaveHdr* Hdr = R.Fill(Done % Slots);
            ASSERT_EQ(Hdr, N.Hdr);
            ASSERT_EQ(Driver.Write(H, Hdr), MMSYSERR_NOERROR);
            Written.push_back(Hdr);
        }
    }
    uint32_t Position = 0;
    ASSERT_EQ(Driver.GetPosition(H, Position), MMSYSERR_NOERROR);
    // Position counts frames: for Stereo16 that is 14 × 1000 = 14000.
    EXPECT_EQ(Position, Total * C.FramesPerBuffer);
    UnprepareAndClose(H, R);
    // Open, 14 Done and Close make 16 notices.
    EXPECT_EQ(Sink.Size(), 2 + Total);
    // Every byte written reached the file, in write order.
    EXPECT_TRUE(SameBytes(ReadFile("capture.raw"), R.Stream));
}

// Odd buffer sizes (777 frames), 8-bit mono (one byte a frame) and 24-bit stereo test the byte
// accounting. The last case's 12000 frames at 96000 Hz are 125 ms per buffer.
INSTANTIATE_TEST_SUITE_P(Formats, AlsaPlayback,
                         ::testing::Values(TPlayCase{"Stereo16", 2, 22050, 16, 1000, false},
                                           TPlayCase{"Mono16", 1, 44100, 16, 777, false},
                                           TPlayCase{"Mono8", 1, 22050, 8, 3000, false},
                                           TPlayCase{"Stereo24", 2, 48000, 24, 500, false},
                                           TPlayCase{"Stereo16Paced", 2, 48000, 16, 480, true},
                                           TPlayCase{"LongerThanTheAlsaRingPaced", 2, 96000, 16, 12000, true}),
                         [](const auto& I) { return std::string(I.param.What); });

// Whatever plugins stand in front of a device that keeps no time, it is found
// out before the first write and played by the clock from the first frame:
// the playback takes as long as its sound, and what reaches the file is
// what was written (where nothing converts it).
TEST_F(AlsaWaveOut, ADeviceThatKeepsNoTimeIsFoundOutBeforeTheFirstWrite) {
    // SameBytes says whether the capture can be compared byte for byte. Where it is false, only
    // the timing and the position are checked.
    struct TCase {
        const char* Device;
        bool SameBytes;
    };
    const std::vector<TCase> Cases = {
        {"zelvo_plugged", true}, {"zelvo_plug_rate", false}, {"zelvo_copy", true},
        {"zelvo_hooks", true},   {"zelvo_linear", false},    {"zelvo_plug_null", false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Device);
        TSink Local;
        // A fresh paced driver for each device, each with its own listing and its own sink.
        TAlsaWaveOut Paced{TAlsaWaveOutOptions{.Paced = true}};
        // Lists first so that the ids below can be looked up.
        Paced.GetNumDevs();
        uint32_t Id = 0;
        // Stops at the device, or at the first id past the list; a device that is not listed then
        // fails the Open assertion.
        for (std::string Alsa; Paced.GetAlsaName(Id, Alsa) == MMSYSERR_NOERROR && Alsa != C.Device;) ++Id;
        HWaveOut H = kNoWaveOut;
        ASSERT_EQ(Paced.Open(&H, Id, Format(2, 22050, 16), &Local), MMSYSERR_NOERROR);
        bool Soft = false;
        ASSERT_EQ(Paced.IsSoftwareClocked(H, Soft), MMSYSERR_NOERROR);
        EXPECT_TRUE(Soft);
        // 2205 frames at 22050 Hz; the four buffers make 400 ms of sound.
        constexpr uint32_t Frames = 2205;  // 100 ms
        TRing R(2, Frames * 4);
        for (WaveHdr& Hdr : R.Hdrs) ASSERT_EQ(Paced.PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        // Timed from the first write. After the loop the test wants at least 390 ms, 10 ms short
        // of the sound's length, while a device written flat out would be done almost at once.
        const auto T0 = std::chrono::steady_clock::now();
        ASSERT_EQ(Paced.Write(H, R.Fill(0)), MMSYSERR_NOERROR);
        ASSERT_EQ(Paced.Write(H, R.Fill(1)), MMSYSERR_NOERROR);
        // Two buffers are written first and two are rewritten, at the first two Done notices
        // (while Done + 2 < 4).
        constexpr size_t Total = 4;
        for (size_t Done = 0; Done < Total; ++Done) {
            ASSERT_TRUE(Local.WaitFor(2 + Done));
            // Buffers alternate between the two headers.
            ASSERT_EQ(Local.Notes()[1 + Done].Hdr, &R.Hdrs[Done % 2]);
            if (Done + 2 < Total) {
                ASSERT_EQ(Paced.Write(H, R.Fill(Done % 2)), MMSYSERR_NOERROR);
            }
        }
        // A clock cannot run fast; a device written flat out is done at once.
        EXPECT_GE(std::chrono::steady_clock::now() - T0, std::chrono::milliseconds(390));
        uint32_t Position = 0;
        ASSERT_EQ(Paced.GetPosition(H, Position), MMSYSERR_NOERROR);
        // 4 × 2205 = 8820 frames.
        EXPECT_EQ(Position, Total * Frames);
        for (WaveHdr& Hdr : R.Hdrs) EXPECT_EQ(Paced.UnprepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        ASSERT_EQ(Paced.Close(H), MMSYSERR_NOERROR);
        if (C.SameBytes) {
            EXPECT_TRUE(SameBytes(ReadFile("capture.raw"), R.Stream));
        }
    }
}

// WAVE_MAPPER opens ALSA's default device, whose capture file is default.raw.
TEST_F(AlsaWaveOut, WaveMapperPlaysOnDefault) {
    HWaveOut H = kNoWaveOut;
    ASSERT_EQ(Driver.Open(&H, WAVE_MAPPER, Format(2, 22050, 16), &Sink), MMSYSERR_NOERROR);
    TRing R(2, 4000);
    PrepareAll(H, R);
    ASSERT_EQ(Driver.Write(H, R.Fill(0)), MMSYSERR_NOERROR);
    ASSERT_EQ(Driver.Write(H, R.Fill(1)), MMSYSERR_NOERROR);
    ASSERT_TRUE(Sink.WaitFor(3));
    UnprepareAndClose(H, R);
    EXPECT_TRUE(SameBytes(ReadFile("default.raw"), R.Stream));
}

TEST_F(AlsaWaveOut, PausedBeforeTheFirstWriteItHoldsEveryBufferUntilRestart) {
    const HWaveOut H = OpenOn("zelvo_capture");
    TRing R(3, 4000);
    PrepareAll(H, R);
    // Paused before any write, so the writes queue up but nothing plays.
    ASSERT_EQ(Driver.Pause(H), MMSYSERR_NOERROR);
    for (size_t I = 0; I < 3; ++I) ASSERT_EQ(Driver.Write(H, R.Fill(I)), MMSYSERR_NOERROR);
    // Answered once the worker has gone round with the writes in hand; even
    // unpaced it would have played them by then.
    ASSERT_EQ(Driver.Pause(H), MMSYSERR_NOERROR);
    // Only the Open notice: no buffer came back while paused.
    EXPECT_EQ(Sink.Size(), 1u);
    // Preset to 1, so a GetPosition that wrote nothing would show up.
    uint32_t Position = 1;
    ASSERT_EQ(Driver.GetPosition(H, Position), MMSYSERR_NOERROR);
    EXPECT_EQ(Position, 0u);

    ASSERT_EQ(Driver.Restart(H), MMSYSERR_NOERROR);
    ASSERT_TRUE(Sink.WaitFor(4));
    // All three buffers come back after Restart, in write order.
    EXPECT_EQ(DoneHeaders(), (std::vector<WaveHdr*>{&R.Hdrs[0], &R.Hdrs[1], &R.Hdrs[2]}));
    UnprepareAndClose(H, R);
    EXPECT_TRUE(SameBytes(ReadFile("capture.raw"), R.Stream));
}

TEST_F(AlsaWaveOut, PauseMidPlayStopsThePlayedPositionAndRestartGoesOnWithoutLoss) {
    // Paced, so the pause lands partway through one second of sound.
    Driver.SetPaced(true);
    const HWaveOut H = OpenOn("zelvo_capture", Format(2, 48000, 16));
    constexpr uint32_t Frames = 12000;  // 250 ms each
    TRing R(4, Frames * 4);
    PrepareAll(H, R);
    for (size_t I = 0; I < 4; ++I) ASSERT_EQ(Driver.Write(H, R.Fill(I)), MMSYSERR_NOERROR);
    // Once the first buffer is back, about 250 ms of sound has played, so playback is under way.
    ASSERT_TRUE(Sink.WaitFor(2));
    ASSERT_EQ(Driver.Pause(H), MMSYSERR_NOERROR);
    // Neither the notices nor the position may move while paused.
    const size_t Notes = Sink.Size();
    uint32_t Before = 0, After = 0;
    ASSERT_EQ(Driver.GetPosition(H, Before), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // longer than a buffer
    ASSERT_EQ(Driver.GetPosition(H, After), MMSYSERR_NOERROR);
    EXPECT_EQ(After, Before);
    EXPECT_EQ(Sink.Size(), Notes);
    // The pause came before the end, so the position stopped short of all 48000 frames.
    EXPECT_LT(Before, 4 * Frames);

    ASSERT_EQ(Driver.Restart(H), MMSYSERR_NOERROR);
    ASSERT_TRUE(Sink.WaitFor(5));
    EXPECT_EQ(DoneHeaders(), (std::vector<WaveHdr*>{&R.Hdrs[0], &R.Hdrs[1], &R.Hdrs[2], &R.Hdrs[3]}));
    ASSERT_EQ(Driver.GetPosition(H, After), MMSYSERR_NOERROR);
    // After Restart every frame is counted: 4 × 12000 = 48000.
    EXPECT_EQ(After, 4 * Frames);
    UnprepareAndClose(H, R);
    EXPECT_TRUE(SameBytes(ReadFile("capture.raw"), R.Stream));
}

TEST_F(AlsaWaveOut, ResetHandsBackEveryQueuedBufferInOrderBeforeItReturns) {
    // Reset is checked both with the buffers held back by a pause and while they play.
    for (const bool PausedFirst : {true, false}) {
        SCOPED_TRACE(PausedFirst ? "paused" : "playing");
        TSink Local;
        // Paced, so 400 ms of sound is still out when Reset is called right after the writes.
        TAlsaWaveOut Paced{TAlsaWaveOutOptions{.Paced = true}};
        HWaveOut H = kNoWaveOut;
        ASSERT_EQ(Paced.GetNumDevs() > 0, true);
        std::string Alsa;
        uint32_t Id = 0;
        while (Paced.GetAlsaName(Id, Alsa) == MMSYSERR_NOERROR && Alsa != "zelvo_capture") ++Id;
        ASSERT_EQ(Paced.Open(&H, Id, Format(2, 48000, 16), &Local), MMSYSERR_NOERROR);
        TRing R(4, 4800 * 4);  // 100 ms each
        for (WaveHdr& Hdr : R.Hdrs) ASSERT_EQ(Paced.PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        if (PausedFirst) {
            ASSERT_EQ(Paced.Pause(H), MMSYSERR_NOERROR);
        }
        for (size_t I = 0; I < 4; ++I) ASSERT_EQ(Paced.Write(H, R.Fill(I)), MMSYSERR_NOERROR);

        // Reset returns only after all four Done notices have been delivered, so the notices are
        // read without waiting.
        ASSERT_EQ(Paced.Reset(H), MMSYSERR_NOERROR);
        const auto Notes = Local.Notes();
        ASSERT_EQ(Notes.size(), 5u);
        EXPECT_EQ(Notes[0].N, Notice::Open);
        for (size_t I = 0; I < 4; ++I) {
            EXPECT_EQ(Notes[1 + I].N, Notice::Done);
            EXPECT_EQ(Notes[1 + I].Hdr, &R.Hdrs[I]);
            // Each header handed back is done and out of the queue.
            EXPECT_EQ(R.Hdrs[I].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        }
        uint32_t Position = 0;
        ASSERT_EQ(Paced.GetPosition(H, Position), MMSYSERR_NOERROR);
        // Less than the 19200 frames written: Reset cut the playback short.
        EXPECT_LT(Position, 4u * 4800u);

        // Still usable afterwards.
        if (PausedFirst) {
            ASSERT_EQ(Paced.Restart(H), MMSYSERR_NOERROR);
        }
        // Shortened to 480 frames (10 ms) before the refill, so the second playback ends quickly.
        R.Hdrs[0].dwBufferLength = 480 * 4;
        ASSERT_EQ(Paced.Write(H, R.Fill(0)), MMSYSERR_NOERROR);
        ASSERT_TRUE(Local.WaitFor(6));
        EXPECT_EQ(Local.Notes()[5].Hdr, &R.Hdrs[0]);
        uint32_t Later = 0;
        ASSERT_EQ(Paced.GetPosition(H, Later), MMSYSERR_NOERROR);
        // Whatever Reset left the position at, the new buffer adds exactly its 480 frames.
        EXPECT_EQ(Later, Position + 480);

        for (WaveHdr& Hdr : R.Hdrs) EXPECT_EQ(Paced.UnprepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        ASSERT_EQ(Paced.Close(H), MMSYSERR_NOERROR);
        EXPECT_EQ(Local.Notes().back().N, Notice::Close);
        // Open, four Done from Reset, one Done after it, and Close make 7 notices.
        EXPECT_EQ(Local.Size(), 7u);
    }
}

TEST_F(AlsaWaveOut, CloseAndUnprepareAreRefusedWhileAWrittenBufferIsOut) {
    const HWaveOut H = OpenOn("zelvo_capture");
    TRing R(1, 4000);
    PrepareAll(H, R);
    ASSERT_EQ(Driver.Pause(H), MMSYSERR_NOERROR);  // keeps the buffer out for certain
    WaveHdr* Hdr = R.Fill(0);
    ASSERT_EQ(Driver.Write(H, Hdr), MMSYSERR_NOERROR);
    // While a written buffer is out, the driver refuses Close, Unprepare and a second write of the
    // same header, and the header stays in the queue.
    EXPECT_EQ(Driver.Close(H), WAVERR_STILLPLAYING);
    EXPECT_EQ(Driver.UnprepareHeader(H, Hdr), WAVERR_STILLPLAYING);
    EXPECT_EQ(Driver.Write(H, Hdr), WAVERR_STILLPLAYING);
    EXPECT_EQ(Hdr->dwFlags & WHDR_INQUEUE, WHDR_INQUEUE);

    // Once the buffer has played out, the header can be unprepared and the handle closed.
    ASSERT_EQ(Driver.Restart(H), MMSYSERR_NOERROR);
    ASSERT_TRUE(Sink.WaitFor(2));
    UnprepareAndClose(H, R);
    const auto Notes = Sink.Notes();
    // Open, one Done and Close: the refused calls made no notices.
    ASSERT_EQ(Notes.size(), 3u);
    EXPECT_EQ(Notes[0].N, Notice::Open);
    EXPECT_EQ(Notes[1].N, Notice::Done);
    EXPECT_EQ(Notes[2].N, Notice::Close);
    EXPECT_TRUE(SameBytes(ReadFile("capture.raw"), R.Stream));

    // The handle is spent: nothing reaches another playback through it.
    uint32_t Position;
    // Every call on the closed handle is refused as invalid.
    EXPECT_EQ(Driver.PrepareHeader(H, Hdr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(Driver.Write(H, Hdr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(Driver.Pause(H), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(Driver.Restart(H), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(Driver.Reset(H), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(Driver.Close(H), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(Driver.GetPosition(H, Position), MMSYSERR_INVALHANDLE);
    // A new Open must not reuse the old handle value; otherwise a stale handle would reach the new
    // playback.
    const HWaveOut Next = OpenOn("zelvo_capture");
    EXPECT_NE(Next, H);
    EXPECT_EQ(Driver.Close(Next), MMSYSERR_NOERROR);
}

TEST_F(AlsaWaveOut, HeadersMustBePreparedAndValid) {
    const HWaveOut H = OpenOn("zelvo_capture");
    TRing R(1, 4000);
    // Writing a header that was never prepared is refused with its own code.
    EXPECT_EQ(Driver.Write(H, &R.Hdrs[0]), WAVERR_UNPREPARED);
    EXPECT_EQ(Driver.PrepareHeader(H, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(Driver.Write(H, nullptr), MMSYSERR_INVALPARAM);
    WaveHdr NoData;
    NoData.dwBufferLength = 16;
    // A header with only a length set cannot be prepared.
    EXPECT_EQ(Driver.PrepareHeader(H, &NoData), MMSYSERR_INVALPARAM);
    EXPECT_EQ(Driver.Close(H), MMSYSERR_NOERROR);
    // Open and Close only: none of the refused calls produced a notice.
    EXPECT_EQ(Sink.Size(), 2u);
}

TEST_F(AlsaWaveOut, FailingOpensGiveTheirCodeAndNoNotice) {
    const uint32_t N = Driver.GetNumDevs();
    const uint32_t Capture = IdOf("zelvo_capture");
    WaveFormatEx NotPcm = Format(2, 22050, 16);
    // wFormatTag changed away from PCM's value.
    NotPcm.wFormatTag = 3;
    WaveFormatEx BadAlign = Format(2, 22050, 16);
    // Set to 2, where two 16-bit channels make 4 bytes a frame.
    BadAlign.nBlockAlign = 2;
    struct TCase {
        const char* What;
        uint32_t Id;
        WaveFormatEx F;
        MMRESULT Expected;
    };
    const std::vector<TCase> Cases = {
        {"id past the list", N, Format(2, 22050, 16), MMSYSERR_BADDEVICEID},
        {"id far past the list", N + 100, Format(2, 22050, 16), MMSYSERR_BADDEVICEID},
        {"not PCM", Capture, NotPcm, WAVERR_BADFORMAT},
        {"12 bits", Capture, Format(2, 22050, 12), WAVERR_BADFORMAT},
        {"no channels", Capture, Format(0, 22050, 16), WAVERR_BADFORMAT},
        {"block align off", Capture, BadAlign, WAVERR_BADFORMAT},
        {"no rate", Capture, Format(2, 0, 16), WAVERR_BADFORMAT},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // Presetting H to 77 shows that a failing Open writes kNoWaveOut instead of leaving the
        // handle untouched.
        HWaveOut H = 77;
        EXPECT_EQ(Driver.Open(&H, C.Id, C.F, &Sink), C.Expected);
        EXPECT_EQ(H, kNoWaveOut);
    }
    // ALSA itself refuses: its text comes back.
    HWaveOut H = 77;
    // zelvo_missing is listed, but ALSA fails to open it. The code is then above ALSAERR_BASE, and
    // its text is ALSA's own rather than a standard text.
    const MMRESULT R = Driver.Open(&H, IdOf("zelvo_missing"), Format(2, 22050, 16), &Sink);
    EXPECT_GT(R, ALSAERR_BASE);
    EXPECT_EQ(H, kNoWaveOut);
    EXPECT_NE(Driver.GetErrorText(R), StandardErrorText(R));
    EXPECT_FALSE(Driver.GetErrorText(R).empty());
    // A null handle pointer is refused.
    EXPECT_EQ(Driver.Open(nullptr, Capture, Format(2, 22050, 16), &Sink), MMSYSERR_INVALPARAM);
    // No failing Open sent a notice to the sink.
    EXPECT_EQ(Sink.Size(), 0u);
}

TEST_F(AlsaWaveOut, ADeviceThatFailsWhilePlayingHandsEverythingBackAndReportsWhy) {
    // Skipped where /dev/full cannot be written, since this device needs it.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const HWaveOut H = OpenOn("zelvo_full");
    TRing R(4, 4096 * 4);
    PrepareAll(H, R);
    ASSERT_EQ(Driver.Pause(H), MMSYSERR_NOERROR);  // all four in before it fails
    for (size_t I = 0; I < 4; ++I) ASSERT_EQ(Driver.Write(H, R.Fill(I)), MMSYSERR_NOERROR);
    ASSERT_EQ(Driver.Restart(H), MMSYSERR_NOERROR);
    ASSERT_TRUE(Sink.WaitFor(5));
    // Every buffer comes back in order although the device failed.
    EXPECT_EQ(DoneHeaders(), (std::vector<WaveHdr*>{&R.Hdrs[0], &R.Hdrs[1], &R.Hdrs[2], &R.Hdrs[3]}));

    MMRESULT Error = MMSYSERR_NOERROR;
    ASSERT_EQ(Driver.GetDeviceError(H, Error), MMSYSERR_NOERROR);
    // The failure keeps ALSA's error, EIO, and strerror's text for it.
    EXPECT_EQ(Error, AlsaErrorCode(-EIO));
    EXPECT_EQ(Driver.GetErrorText(Error), std::strerror(EIO));
    // Once the device has failed, further writes return the stored error.
    EXPECT_EQ(Driver.Write(H, R.Fill(0)), Error);
    // Reset still works on a failed device, so the caller can clean up.
    EXPECT_EQ(Driver.Reset(H), MMSYSERR_NOERROR);
    UnprepareAndClose(H, R);
    // Open, four Done and Close.
    EXPECT_EQ(Sink.Size(), 6u);
}

TEST_F(AlsaWaveOut, ErrorTexts) {
    // Standard codes keep the standard texts.
    for (const MMRESULT C : {MMSYSERR_NOERROR, MMSYSERR_BADDEVICEID, MMSYSERR_INVALHANDLE, WAVERR_BADFORMAT,
                             WAVERR_STILLPLAYING, WAVERR_UNPREPARED})
        EXPECT_EQ(Driver.GetErrorText(C), StandardErrorText(C));
    // An ALSA errno code shows strerror's text.
    EXPECT_EQ(Driver.GetErrorText(AlsaErrorCode(-EBUSY)), std::strerror(EBUSY));
    std::vector<std::string> Own;
    // Each of the driver's own codes has a text of its own; after sorting, unique finds no two
    // alike.
    for (const MMRESULT C : {ALSAWAVERR_DEVICEFAILED, ALSAWAVERR_UNSTABLE, ALSAWAVERR_STALLED, ALSAWAVERR_NOTHREAD}) {
        Own.push_back(Driver.GetErrorText(C));
        EXPECT_NE(Own.back(), StandardErrorText(C));
    }
    std::sort(Own.begin(), Own.end());
    EXPECT_EQ(std::unique(Own.begin(), Own.end()), Own.end());
}

TEST_F(AlsaWaveOut, AGapBetweenWritesCountsAsAnUnderrunButTheFinalRunOutDoesNot) {
    // Paced, with 480 frames at 48000 Hz: 10 ms a buffer.
    Driver.SetPaced(true);
    const HWaveOut H = OpenOn("zelvo_capture", Format(2, 48000, 16));
    TRing R(1, 480 * 4);
    PrepareAll(H, R);
    ASSERT_EQ(Driver.Write(H, R.Fill(0)), MMSYSERR_NOERROR);
    ASSERT_TRUE(Sink.WaitFor(2));
    TAlsaWaveOutCounters C;
    ASSERT_EQ(Driver.GetCounters(H, C), MMSYSERR_NOERROR);
    // A single buffer played to its end is not an underrun.
    EXPECT_EQ(C.Underruns, 0u);
    // Played out, then more: the listener heard a gap.
    ASSERT_EQ(Driver.Write(H, R.Fill(0)), MMSYSERR_NOERROR);
    ASSERT_TRUE(Sink.WaitFor(3));
    ASSERT_EQ(Driver.GetCounters(H, C), MMSYSERR_NOERROR);
    // The second write came after the first buffer had played out: that is one underrun, and
    // DriverUnderruns stays 0.
    EXPECT_EQ(C.Underruns, 1u);
    EXPECT_EQ(C.DriverUnderruns, 0u);
    UnprepareAndClose(H, R);
    // Counters() without a handle still shows 1 after Close, so the run-out after the last buffer
    // is not counted.
    EXPECT_EQ(Driver.Counters().Underruns, 1u);
    EXPECT_TRUE(SameBytes(ReadFile("capture.raw"), R.Stream));
}

TEST_F(AlsaWaveOut, ADriverDestroyedWhilePlayingStopsSilently) {
    TSink Local;
    TRing R(2, 48000 * 4);  // outlives the driver, as the device's buffers must
    {
        TAlsaWaveOut Paced{TAlsaWaveOutOptions{.Paced = true}};
        ASSERT_GT(Paced.GetNumDevs(), 0u);
        HWaveOut H = kNoWaveOut;
        // Two seconds of paced sound, so it is still playing when Paced is destroyed at the end of
        // the block.
        ASSERT_EQ(Paced.Open(&H, WAVE_MAPPER, Format(2, 48000, 16), &Local), MMSYSERR_NOERROR);
        for (WaveHdr& Hdr : R.Hdrs) ASSERT_EQ(Paced.PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        ASSERT_EQ(Paced.Write(H, R.Fill(0)), MMSYSERR_NOERROR);
        ASSERT_EQ(Paced.Write(H, R.Fill(1)), MMSYSERR_NOERROR);
    }
    // Only the Open notice: destroying the driver sends neither Done nor Close.
    EXPECT_EQ(Local.Size(), 1u);
}

// --- a device that keeps time, as a sound card does (alsa_tick_device.cpp) ---

class AlsaTickDevice : public AlsaWaveOut {
protected:
    // Creates an empty file tick.raw.<What> next to the capture; the tick device reacts to its
    // presence.
    static void Trigger(const std::string& What) { std::ofstream(TestDir / ("tick.raw." + What)); }
    void TearDown() override {
        // Removes every trigger so the next test or case starts with a working device; the failure
        // test also calls it between cases.
        for (const char* What : {"unplug", "pollerr", "freeze", "xrun", "noprepare"})
            std::filesystem::remove(TestDir / ("tick.raw." + std::string(What)));
    }
    std::vector<uint8_t> Heard() { return ReadFile("tick.raw"); }
    // Device on a driver of its own (with options of its own) and its own sink.
    static HWaveOut OpenOwn(TAlsaWaveOut& Own, TSink& OwnSink, const std::string& Device) {
        uint32_t Id = 0;
        Own.GetNumDevs();
        for (std::string Alsa; Own.GetAlsaName(Id, Alsa) == MMSYSERR_NOERROR && Alsa != Device;) ++Id;
        HWaveOut H = kNoWaveOut;
        EXPECT_EQ(Own.Open(&H, Id, Format(2, 48000, 16), &OwnSink), MMSYSERR_NOERROR) << Device;
        return H;
    }
};

TEST_F(AlsaTickDevice, PlaysInRealTimeAndEveryByteIsHeardInOrder) {
    // Below the ALSA ring the device has to be started; above it fills the ring.
    for (const uint32_t Frames : {480u, 2400u}) {
        SCOPED_TRACE(Frames);
        TSink Local;
        TAlsaWaveOut Tick;
        const HWaveOut H = OpenOwn(Tick, Local, "zelvo_tick");
        ASSERT_NE(H, kNoWaveOut);
        bool Soft = true;
        ASSERT_EQ(Tick.IsSoftwareClocked(H, Soft), MMSYSERR_NOERROR);
        // The tick device keeps its own time, so the driver does not clock it.
        EXPECT_FALSE(Soft);
        // Four buffers are written up front and eight are rewritten, while Done + 4 < 12.
        constexpr size_t Slots = 4, Total = 12;
        TRing R(Slots, Frames * 4);
        for (WaveHdr& Hdr : R.Hdrs) ASSERT_EQ(Tick.PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        for (size_t I = 0; I < Slots; ++I) ASSERT_EQ(Tick.Write(H, R.Fill(I)), MMSYSERR_NOERROR);
        for (size_t Done = 0; Done < Total; ++Done) {
            ASSERT_TRUE(Local.WaitFor(2 + Done));
            ASSERT_EQ(Local.Notes()[1 + Done].Hdr, &R.Hdrs[Done % Slots]);
            if (Done + Slots < Total) {
                ASSERT_EQ(Tick.Write(H, R.Fill(Done % Slots)), MMSYSERR_NOERROR);
            }
        }
        uint32_t Position = 0;
        ASSERT_EQ(Tick.GetPosition(H, Position), MMSYSERR_NOERROR);
        // 12 × Frames: 5760 or 28800.
        EXPECT_EQ(Position, Total * Frames);
        for (WaveHdr& Hdr : R.Hdrs) EXPECT_EQ(Tick.UnprepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        ASSERT_EQ(Tick.Close(H), MMSYSERR_NOERROR);
        EXPECT_EQ(Local.Notes().back().N, Notice::Close);
        EXPECT_TRUE(SameBytes(Heard(), R.Stream));
    }
}

// With a pause of its own the device holds its place; without one the driver
// drops and writes again from the played position (such a device would take a
// pause request and play on). Either way nothing is heard while paused.
TEST_F(AlsaTickDevice, PauseHoldsThePlaceAndRestartGoesOnWithNothingLostOrTwice) {
    // Loads the test plugin into this process to call zelvo_tick_played. It gives the frames the
    // device has played into the named capture, and the test treats a negative value as failure.
    void* Module = dlopen(ZELVO_ALSA_TEST_PLUGIN, RTLD_NOW);
    ASSERT_NE(Module, nullptr) << dlerror();
    const auto Played = reinterpret_cast<int64_t (*)(const char*)>(dlsym(Module, "zelvo_tick_played"));
    ASSERT_NE(Played, nullptr);
    const std::string Capture = (TestDir / "tick.raw").string();
    // Both devices must pass the same checks.
    for (const char* Device : {"zelvo_tick", "zelvo_tick_nopause"}) {
        SCOPED_TRACE(Device);
        TSink Local;
        TAlsaWaveOut Tick;
        const HWaveOut H = OpenOwn(Tick, Local, Device);
        ASSERT_NE(H, kNoWaveOut);
        constexpr uint32_t Frames = 4800;
        TRing R(4, Frames * 4);
        for (WaveHdr& Hdr : R.Hdrs) ASSERT_EQ(Tick.PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        for (size_t I = 0; I < 4; ++I) ASSERT_EQ(Tick.Write(H, R.Fill(I)), MMSYSERR_NOERROR);
        // With the first buffer back, 100 ms has played and 300 ms is still queued.
        ASSERT_TRUE(Local.WaitFor(2));
        ASSERT_EQ(Tick.Pause(H), MMSYSERR_NOERROR);
        const size_t Notes = Local.Size();
        uint32_t Before = 0, After = 0;
        ASSERT_EQ(Tick.GetPosition(H, Before), MMSYSERR_NOERROR);
        const int64_t HeardBefore = Played(Capture.c_str());
        ASSERT_GE(HeardBefore, 0);
        // longer than the ring the driver asks for (100 ms): a device that played on would play all it holds
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // No frame reached the capture while paused.
        EXPECT_EQ(Played(Capture.c_str()), HeardBefore) << "frames heard while paused";
        ASSERT_EQ(Tick.GetPosition(H, After), MMSYSERR_NOERROR);
        EXPECT_EQ(After, Before);
        EXPECT_EQ(Local.Size(), Notes);
        ASSERT_EQ(Tick.Restart(H), MMSYSERR_NOERROR);
        ASSERT_TRUE(Local.WaitFor(5));
        ASSERT_EQ(Tick.GetPosition(H, After), MMSYSERR_NOERROR);
        // 4 × 4800 = 19200 frames. The byte comparison below shows that nothing was lost or played
        // twice.
        EXPECT_EQ(After, 4 * Frames);
        for (WaveHdr& Hdr : R.Hdrs) EXPECT_EQ(Tick.UnprepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        ASSERT_EQ(Tick.Close(H), MMSYSERR_NOERROR);
        EXPECT_TRUE(SameBytes(Heard(), R.Stream));
    }
    dlclose(Module);
}

TEST_F(AlsaTickDevice, ResetStopsWhereThePositionSays) {
    // Uses the fixture's own driver and sink.
    const HWaveOut H = OpenOn("zelvo_tick", Format(2, 48000, 16));
    constexpr uint32_t Frames = 4800;
    TRing R(4, Frames * 4);
    PrepareAll(H, R);
    for (size_t I = 0; I < 4; ++I) ASSERT_EQ(Driver.Write(H, R.Fill(I)), MMSYSERR_NOERROR);
    // At least the first buffer of 4800 frames has played.
    ASSERT_TRUE(Sink.WaitFor(2));
    ASSERT_EQ(Driver.Reset(H), MMSYSERR_NOERROR);
    EXPECT_EQ(DoneHeaders(), (std::vector<WaveHdr*>{&R.Hdrs[0], &R.Hdrs[1], &R.Hdrs[2], &R.Hdrs[3]}));
    uint32_t Position = 0;
    ASSERT_EQ(Driver.GetPosition(H, Position), MMSYSERR_NOERROR);
    // The position lies between one buffer and all four.
    EXPECT_GE(Position, Frames);
    EXPECT_LT(Position, 4 * Frames);
    UnprepareAndClose(H, R);
    // The capture must hold exactly the frames the position counts: the first Position × 4 bytes
    // of the written stream.
    R.Stream.resize(size_t{Position} * 4);
    EXPECT_TRUE(SameBytes(Heard(), R.Stream));
}

// At 22050 Hz on a card that plays 48 kHz only, the conversion in front of it
// keeps back the end of the last period; the last buffer written is heard
// all the same, to its last frame, before it comes back.
TEST_F(AlsaTickDevice, TheLastBufferIsHeardWholeThroughAConversion) {
    const HWaveOut H = OpenOn("zelvo_plug_tick", Format(2, 22050, 16));
    ASSERT_NE(H, kNoWaveOut);
    // The second, shorter buffer ends inside a period of the converter.
    constexpr uint32_t Frames[] = {2205, 700};
    // 0x4000 goes into every sample of both channels, so the converted sound is flat at that
    // level.
    constexpr int16_t Level = 0x4000;
    TRing R(2, Frames[0] * 4);
    // The ring is sized for 2205 frames; the second header is cut to 700.
    R.Hdrs[1].dwBufferLength = Frames[1] * 4;
    PrepareAll(H, R);
    for (size_t I = 0; I < 2; ++I) {
        WaveHdr* Hdr = R.Fill(I);
        auto* Samples = reinterpret_cast<int16_t*>(Hdr->lpData);
        // Two samples per stereo frame.
        std::fill(Samples, Samples + 2 * Frames[I], Level);
        ASSERT_EQ(Driver.Write(H, Hdr), MMSYSERR_NOERROR);
    }
    // The Open notice and both Done notices.
    ASSERT_TRUE(Sink.WaitFor(3));
    MMRESULT Error = MMSYSERR_NOERROR;
    ASSERT_EQ(Driver.GetDeviceError(H, Error), MMSYSERR_NOERROR);
    EXPECT_EQ(Error, MMSYSERR_NOERROR) << Driver.GetErrorText(Error);
    UnprepareAndClose(H, R);
    // The level, converted to 48 kHz: 2905 x 48000 / 22050 frames, give or
    // take the converter's first and last few.
    const auto Heard = this->Heard();
    size_t AtLevel = 0;
    // Reads the first channel's little-endian sample from each 4-byte frame and counts those
    // within Level/8 (2048) of the level.
    for (size_t I = 0; I + 4 <= Heard.size(); I += 4) {
        const auto L = static_cast<int16_t>(Heard[I] | Heard[I + 1] << 8);
        if (std::abs(L - Level) < Level / 8) ++AtLevel;
    }
    // 2905 × 48000 / 22050 = 6323.8, taken as 6324, with 8 frames either way for the converter's
    // edges.
    EXPECT_GE(AtLevel, 6324u - 8u) << "of 6324 frames";
    EXPECT_LE(AtLevel, 6324u + 8u);
}

// A process starved of CPU time writes late again and again, each time after
// the device has run dry: far more underruns than the recovery limit allows in
// a second, each one counted and recovered, and playback goes on.
TEST_F(AlsaTickDevice, AWriterLateAgainAndAgainIsNotGivenUp) {
    TSink Local;
    // At most four recoveries a second, far fewer than the 16 underruns this test causes in well
    // under a second.
    TAlsaWaveOut Tick{TAlsaWaveOutOptions{.MaxRecoveriesPerSecond = 4}};
    const HWaveOut H = OpenOwn(Tick, Local, "zelvo_tick");
    ASSERT_NE(H, kNoWaveOut);
    constexpr uint32_t Frames = 480;  // 10 ms
    constexpr size_t Late = 16;
    TRing R(2, Frames * 4);
    for (WaveHdr& Hdr : R.Hdrs) ASSERT_EQ(Tick.PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(Tick.Write(H, R.Fill(0)), MMSYSERR_NOERROR);
    // Each round waits for the only buffer out to come back, sleeps 3 ms so the device has run
    // dry, and then writes the next buffer.
    for (size_t Done = 0; Done < Late; ++Done) {
        // one buffer out at a time: it has played out when it comes back
        ASSERT_TRUE(Local.WaitFor(2 + Done));
        MMRESULT Error = MMSYSERR_NOERROR;
        ASSERT_EQ(Tick.GetDeviceError(H, Error), MMSYSERR_NOERROR);
        ASSERT_EQ(Error, MMSYSERR_NOERROR) << "given up after " << Done << " late writes: " << Tick.GetErrorText(Error);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        // (Done + 1) % 2 alternates the headers, since the first write used header 0.
        ASSERT_EQ(Tick.Write(H, R.Fill((Done + 1) % 2)), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(Local.WaitFor(2 + Late));
    TAlsaWaveOutCounters C;
    ASSERT_EQ(Tick.GetCounters(H, C), MMSYSERR_NOERROR);
    // One underrun per late write makes 16, while DriverUnderruns stays 0.
    EXPECT_EQ(C.Underruns, Late);
    EXPECT_EQ(C.DriverUnderruns, 0u);
    uint32_t Position = 0;
    ASSERT_EQ(Tick.GetPosition(H, Position), MMSYSERR_NOERROR);
    // Sixteen late buffers plus the first one: 17 × 480 = 8160 frames.
    EXPECT_EQ(Position, (Late + 1) * Frames);
    for (WaveHdr& Hdr : R.Hdrs) EXPECT_EQ(Tick.UnprepareHeader(H, &Hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(Tick.Close(H), MMSYSERR_NOERROR);
    EXPECT_TRUE(SameBytes(Heard(), R.Stream));
}

TEST_F(AlsaTickDevice, AnApplicationWritingLateIsCountedAsAnUnderrun) {
    // The same gap on the tick device, with default options: one late write gives one underrun.
    const HWaveOut H = OpenOn("zelvo_tick", Format(2, 48000, 16));
    TRing R(1, 480 * 4);
    PrepareAll(H, R);
    ASSERT_EQ(Driver.Write(H, R.Fill(0)), MMSYSERR_NOERROR);
    ASSERT_TRUE(Sink.WaitFor(2));
    ASSERT_EQ(Driver.Write(H, R.Fill(0)), MMSYSERR_NOERROR);
    ASSERT_TRUE(Sink.WaitFor(3));
    TAlsaWaveOutCounters C;
    ASSERT_EQ(Driver.GetCounters(H, C), MMSYSERR_NOERROR);
    EXPECT_EQ(C.Underruns, 1u);
    EXPECT_EQ(C.DriverUnderruns, 0u);
    UnprepareAndClose(H, R);
    EXPECT_TRUE(SameBytes(Heard(), R.Stream));
}

// However the device goes, the playback ends: every buffer comes back, the
// reason is there to read, and nothing waits for ever. A device that recovers
// from its underruns only to fail again at once, with sound written to it in
// time, is given up; one whose recovery fails is given up with the reason.
TEST_F(AlsaTickDevice, ADeviceThatGoesAwayEndsThePlaybackWithItsReason) {
    struct TCase {
        // Created in this order while the device plays: a condition made of
        // several must be whole before its last file appears, since the device
        // reacts to the first one it sees (an underrun alone it recovers from).
        std::vector<const char*> Triggers;
        // The code GetDeviceError must give once the playback has ended.
        MMRESULT Expected;
    };
    // freeze is caught by the stall check, cut to 300 ms by StallTimeoutMs below. Creating
    // noprepare before xrun makes the recovery itself fail, so ALSA's EIO is expected instead of
    // UNSTABLE.
    const std::vector<TCase> Cases = {
        {{"unplug"}, ALSAWAVERR_UNSTABLE},
        {{"xrun"}, ALSAWAVERR_UNSTABLE},
        {{"noprepare", "xrun"}, AlsaErrorCode(-EIO)},
        {{"pollerr"}, ALSAWAVERR_DEVICEFAILED},
        {{"freeze"}, ALSAWAVERR_STALLED},
    };
    for (const TCase& C : Cases) {
        std::string Name;
        // Joins the triggers with + for the trace, for example noprepare+xrun.
        for (const char* T : C.Triggers) Name += (Name.empty() ? "" : "+") + std::string(T);
        SCOPED_TRACE(Name);
        TSink Local;
        TAlsaWaveOut Tick{TAlsaWaveOutOptions{.StallTimeoutMs = 300}};
        const HWaveOut H = OpenOwn(Tick, Local, "zelvo_tick");
        ASSERT_NE(H, kNoWaveOut);
        // Four seconds of sound is queued when the triggers are made.
        TRing R(4, 48000 * 4);  // a second each
        for (WaveHdr& Hdr : R.Hdrs) ASSERT_EQ(Tick.PrepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        for (size_t I = 0; I < 4; ++I) ASSERT_EQ(Tick.Write(H, R.Fill(I)), MMSYSERR_NOERROR);
        // Triggers are created in the listed order while the device plays.
        for (const char* T : C.Triggers) Trigger(T);
        ASSERT_TRUE(Local.WaitFor(5));
        std::vector<WaveHdr*> Done;
        for (const TNote& N : Local.Notes())
            if (N.N == Notice::Done) Done.push_back(N.Hdr);
        EXPECT_EQ(Done, (std::vector<WaveHdr*>{&R.Hdrs[0], &R.Hdrs[1], &R.Hdrs[2], &R.Hdrs[3]}));
        MMRESULT Error = MMSYSERR_NOERROR;
        ASSERT_EQ(Tick.GetDeviceError(H, Error), MMSYSERR_NOERROR);
        EXPECT_EQ(Error, C.Expected) << Tick.GetErrorText(Error);
        // Further writes return the reason.
        EXPECT_EQ(Tick.Write(H, R.Fill(0)), Error);
        for (WaveHdr& Hdr : R.Hdrs) EXPECT_EQ(Tick.UnprepareHeader(H, &Hdr), MMSYSERR_NOERROR);
        ASSERT_EQ(Tick.Close(H), MMSYSERR_NOERROR);
        // Open, four Done and Close.
        EXPECT_EQ(Local.Size(), 6u);
        // Removes the triggers before the next case; the fixture's TearDown runs again after the
        // test.
        TearDown();
    }
}

} // namespace
} // namespace zelvo::wave

// Registers the environment before RUN_ALL_TESTS, so its SetUp runs before the first ALSA call.
// gtest takes ownership of the pointer.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zelvo::wave::TAlsaTestEnvironment);
    return RUN_ALL_TESTS();
}
