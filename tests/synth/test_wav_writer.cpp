/*
 * Tests WriteWaveData, which renders a TSynth sweep into a 16-bit stereo WAV file: a 44-byte
 * header, then four bytes per frame, left sample before right. A TWaveExportHost is told when the
 * export begins and how it ends, gets progress percents and is polled for cancelling;
 * RecordingHost logs these so their order can be checked. Further tests cover ProgressPercent
 * rounding, the frame limit of CheckWaveExportable, that a cancelled or failed export leaves any
 * existing file as it was and creates none, and that the synth's state after a cancel or fault
 * matches frame-by-frame rendering.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

#include "synth/errors.h"
#include "synth/wav_writer.h"

using namespace zelvo;
namespace fs = std::filesystem;

namespace {

struct RecordingHost : TWaveExportHost {
    std::vector<std::string> Calls;
    std::vector<int> Percents;
    // The check runs inside ShowProgress using the synth's SampleIndex at that moment, so the next
    // CancelRequested answers true; -1 never matches.
    int CancelAfterProgressAt = -1;  // cancel right after the progress call for this frame
    bool CancelNow = false;
    // Must be set for CancelAfterProgressAt to work; with null, progress never cancels.
    TSynth* Synth = nullptr;

    void BeginExport() override { Calls.push_back("begin"); }
    void ShowProgress(int P) override {
        Percents.push_back(P);
        if (Synth && Synth->SampleIndex == CancelAfterProgressAt) CancelNow = true;
    }
    bool CancelRequested() override { return CancelNow; }
    void EndExport(TExportOutcome O) override {
        Calls.push_back(O == TExportOutcome::eoCompleted   ? "completed"
                        : O == TExportOutcome::eoCancelled ? "cancelled"
                                                           : "failed");
    }
};

std::vector<uint8_t> ReadAll(const fs::path& P) {
    std::ifstream In(P, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), {}};
}

void PrepareBank(TSynth& S, int32_t Rate, const char* Duration) {
    // All 25 oscillator records are reset, but only the first plays because OscCount is 1.
    for (int I = 0; I < 25; ++I) S.Oscillators[I] = DefaultOscRecord();
    S.OscCount = 1;
    S.SampleRate = Rate;
    S.PrepareSweep(Duration, '.');
}

class WavWriter : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name make the folder unique, so parallel runs and earlier
        // leftovers do not interfere; removing first clears a folder from a crashed run.
        Dir = fs::temp_directory_path() / ("zelvo-wav-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    fs::path Dir;
};

} // namespace

TEST_F(WavWriter, HeaderBytes) {
    struct Case {
        int32_t Rate;
        size_t Size;
        std::vector<uint8_t> RiffSize, RateBytes, ByteRate, DataSize;
    };
    // One second at each rate: 44 + 4 × 44100 = 176444 bytes and 44 + 4 × 22050 = 88244; the RIFF
    // size is the file size less 8, the data size the file size less 44.
    const Case Cases[] = {
        {44100, 176444, {0x34, 0xB1, 0x02, 0x00}, {0x44, 0xAC, 0, 0}, {0x10, 0xB1, 0x02, 0}, {0x10, 0xB1, 0x02, 0}},
        {22050, 88244, {0xAC, 0x58, 0x01, 0x00}, {0x22, 0x56, 0, 0}, {0x88, 0x58, 0x01, 0}, {0x88, 0x58, 0x01, 0}},
    };
    for (const Case& C : Cases) {
        TSynth S;
        PrepareBank(S, C.Rate, "1");
        RecordingHost H;
        const fs::path F = Dir / "one.wav";
        WriteWaveData(S, F.string(), H);
        const auto B = ReadAll(F);
        ASSERT_EQ(B.size(), C.Size);
        EXPECT_EQ(std::string(B.begin(), B.begin() + 4), "RIFF");
        EXPECT_EQ(std::vector<uint8_t>(B.begin() + 4, B.begin() + 8), C.RiffSize);
        EXPECT_EQ(std::string(B.begin() + 8, B.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(std::vector<uint8_t>(B.begin() + 16, B.begin() + 24),
                  (std::vector<uint8_t>{16, 0, 0, 0, 1, 0, 2, 0}));
        EXPECT_EQ(std::vector<uint8_t>(B.begin() + 24, B.begin() + 28), C.RateBytes);
        EXPECT_EQ(std::vector<uint8_t>(B.begin() + 28, B.begin() + 32), C.ByteRate);
        EXPECT_EQ(std::vector<uint8_t>(B.begin() + 32, B.begin() + 36), (std::vector<uint8_t>{4, 0, 16, 0}));
        EXPECT_EQ(std::string(B.begin() + 36, B.begin() + 40), "data");
        EXPECT_EQ(std::vector<uint8_t>(B.begin() + 40, B.begin() + 44), C.DataSize);
        EXPECT_EQ(H.Calls, (std::vector<std::string>{"begin", "completed"}));
        // A completed export leaves the index at the period's end.
        EXPECT_EQ(S.SampleIndex, S.PeriodSamples);
    }
}

TEST_F(WavWriter, FramesAreTheSynthesisLeftThenRight) {
    TSynth S, Twin;
    for (TSynth* T : {&S, &Twin}) {
        PrepareBank(*T, 8000, "0.3");
        T->OscCount = 2;
        T->Oscillators[1].LeftOn = 0;
        T->Oscillators[1].FreqFinal = 3000;
        T->Oscillators[1].BiDir = 1;  // a WAV file holds one sweep: no turn
        T->Oscillators[0].GainInit = 2.0f;  // beyond full scale: saturates
        // Prepared again after the changes, identically on both synths, so the twin starts from
        // the same state as the exported one.
        T->PrepareSweep("0.3", '.');
    }
    RecordingHost H;
    const fs::path F = Dir / "frames.wav";
    WriteWaveData(S, F.string(), H);
    const auto B = ReadAll(F);
    // 0.3 s at 8000 Hz gives 2400 frames of 4 bytes after the header.
    ASSERT_EQ(B.size(), 44u + 4u * 2400);
    bool Saturated = false;
    for (int K = 0; K < 2400; ++K) {
        // The twin computes left then right for each frame and then advances the index, the order
        // the file must hold.
        const int16_t L = SampleToPcm16(Twin.ComputeSample(0));
        const int16_t R = SampleToPcm16(Twin.ComputeSample(1));
        ++Twin.SampleIndex;
        const uint8_t* P = &B[44 + 4 * K];
        ASSERT_EQ(static_cast<int16_t>(P[0] | (P[1] << 8)), L) << K;
        ASSERT_EQ(static_cast<int16_t>(P[2] | (P[3] << 8)), R) << K;
        // Gain 2 drives the first oscillator past full scale, so at least one left sample must
        // clamp to 32767.
        Saturated |= L == 32767;
    }
    EXPECT_TRUE(Saturated);
}

TEST(WavProgress, PercentsHalvesToEvenWithoutOverflow) {
    // Exact cases: 10000 of 25000 is 40. 10000 of 80000 is 12.5, rounded to the even 12; 30000 of
    // 80000 is 37.5, rounded to 38; 20000 of 20001 rounds up to 100.
    EXPECT_EQ(ProgressPercent(10000, 25000), 40);
    EXPECT_EQ(ProgressPercent(20000, 25000), 80);
    EXPECT_EQ(ProgressPercent(10000, 80000), 12);
    EXPECT_EQ(ProgressPercent(30000, 80000), 38);
    EXPECT_EQ(ProgressPercent(20000, 20001), 100);
    int Prev = 0;
    const int64_t N = 1073741814;  // the largest exportable period
    // Steps through the largest period; an overflow in K × 100 would show as a percent falling or
    // going above 100.
    for (int64_t K = 0; K < N; K += 10000 * 97) {
        const int P = ProgressPercent(K, N);
        ASSERT_GE(P, Prev);
        ASSERT_LE(P, 100);
        Prev = P;
    }
}

TEST_F(WavWriter, ProgressCallsAfterEveryTenThousandFrames) {
    TSynth S;
    PrepareBank(S, 25000, "1");
    RecordingHost H;
    WriteWaveData(S, (Dir / "p.wav").string(), H);
    // One second at 25000 Hz: progress comes at frames 0, 10000 and 20000, which are 0, 40 and 80
    // percent; no call at the end.
    EXPECT_EQ(H.Percents, (std::vector<int>{0, 40, 80}));
}

TEST_F(WavWriter, CancelLeavesNoFileAndAnExistingFileUntouched) {
    const fs::path F = Dir / "keep.wav";
    { std::ofstream(F) << "old contents"; }
    TSynth S;
    PrepareBank(S, 22050, "2");
    RecordingHost H;
    H.Synth = &S;
    // The cancel comes just after the progress call at frame 10000, so the index stays there.
    H.CancelAfterProgressAt = 10000;
    WriteWaveData(S, F.string(), H);
    EXPECT_EQ(H.Calls, (std::vector<std::string>{"begin", "cancelled"}));
    EXPECT_EQ(S.SampleIndex, 10000);
    const auto B = ReadAll(F);
    EXPECT_EQ(std::string(B.begin(), B.end()), "old contents");
    // Only keep.wav remains, so the export wrote somewhere else and removed that on cancel.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1) << "no temporary left";

    // The next export runs in full.
    S.PrepareSweep("2", '.');
    RecordingHost H2;
    WriteWaveData(S, F.string(), H2);
    EXPECT_EQ(H2.Calls.back(), "completed");
    // Two seconds at 22050 Hz: 44100 frames.
    EXPECT_EQ(fs::file_size(F), 44u + 4u * 44100);
}

TEST_F(WavWriter, UnwritablePlaceFailsOnceAndCreatesNothing) {
    TSynth S;
    PrepareBank(S, 8000, "0.1");
    RecordingHost H;
    WriteWaveData(S, (Dir / "missing-folder" / "x.wav").string(), H);
    EXPECT_EQ(H.Calls, (std::vector<std::string>{"begin", "failed"}));
    // The folder is not created on the way to the file.
    EXPECT_FALSE(fs::exists(Dir / "missing-folder"));
}

TEST_F(WavWriter, ErrorInsideTheSynthesisFailsAndKeepsTheOldFile) {
    const fs::path F = Dir / "keep.wav";
    { std::ofstream(F) << "old"; }
    TSynth S;
    PrepareBank(S, 8000, "0.1");
    S.OscCount = 0;  // the scaling fails
    S.LastOsc = 0;
    RecordingHost H;
    WriteWaveData(S, F.string(), H);
    EXPECT_EQ(H.Calls, (std::vector<std::string>{"begin", "failed"}));
    // Still the three bytes of "old".
    EXPECT_EQ(fs::file_size(F), 3u);
}

TEST_F(WavWriter, PeriodsAWaveFileCannotHoldAreRefused) {
    EXPECT_THROW(CheckWaveExportable(-1), ERangeError);
    EXPECT_THROW(CheckWaveExportable(static_cast<int32_t>(kMaxWaveFrames + 1)), ERangeError);
    EXPECT_NO_THROW(CheckWaveExportable(static_cast<int32_t>(kMaxWaveFrames)));
    TSynth S;
    // A negative duration gives a period that is refused; the host hears "failed" and no file is
    // created.
    PrepareBank(S, 8000, "-1");
    RecordingHost H;
    WriteWaveData(S, (Dir / "neg.wav").string(), H);
    EXPECT_EQ(H.Calls.back(), "failed");
    EXPECT_FALSE(fs::exists(Dir / "neg.wav"));
}

// The longest period whose sizes fit the header's 32 bits, and one frame more.
// Written into a pipe and cancelled after a few frames, so that its header
// can be read without writing gigabytes.
TEST_F(WavWriter, TheLongestPeriodGetsItsHeaderAndOneFrameMoreIsRefused) {
    struct CancelLater : RecordingHost {
        int Asked = 0;
        // Cancels only after 20000 polls, so the header and a first buffer reach the pipe first.
        bool CancelRequested() override { return ++Asked > 20000; }
    };
    // what the pipe got: the first buffer the writer handed over (64 KiB), or nothing
    auto Export = [](int32_t Frames, std::vector<std::string>& Calls) {
        int Pipe[2];
        EXPECT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
        ::fcntl(Pipe[1], F_SETPIPE_SZ, 1 << 20);
        ::fcntl(Pipe[0], F_SETFL, O_NONBLOCK);
        TSynth S;
        PrepareBank(S, 96000, "1");
        S.PeriodSamples = Frames;
        CancelLater H;
        // Writing through /dev/fd opens the pipe's write end by path, as an ordinary file name
        // would be.
        WriteWaveData(S, "/dev/fd/" + std::to_string(Pipe[1]), H);
        Calls = H.Calls;
        std::vector<uint8_t> Got(1 << 20);
        const ssize_t N = ::read(Pipe[0], Got.data(), Got.size());
        Got.resize(N > 0 ? static_cast<size_t>(N) : 0);
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        return Got;
    };

    const int32_t Longest = 1073741814;  // 36 + 4N = 0xFFFFFFFC
    EXPECT_NO_THROW(CheckWaveExportable(Longest));
    std::vector<std::string> Calls;
    const std::vector<uint8_t> B = Export(Longest, Calls);
    EXPECT_EQ(Calls, (std::vector<std::string>{"begin", "cancelled"}));
    ASSERT_GE(B.size(), 44u);
    EXPECT_EQ(std::string(B.begin(), B.begin() + 4), "RIFF");
    EXPECT_EQ(std::vector<uint8_t>(B.begin() + 4, B.begin() + 8), (std::vector<uint8_t>{0xFC, 0xFF, 0xFF, 0xFF}));
    // Bytes 24 to 31 are the sample rate and the byte rate, four bytes per frame at 96000 Hz.
    EXPECT_EQ(std::vector<uint8_t>(B.begin() + 24, B.begin() + 32),
              (std::vector<uint8_t>{0x00, 0x77, 0x01, 0x00, 0x00, 0xDC, 0x05, 0x00}));
    EXPECT_EQ(std::string(B.begin() + 36, B.begin() + 40), "data");
    EXPECT_EQ(std::vector<uint8_t>(B.begin() + 40, B.begin() + 44), (std::vector<uint8_t>{0xD8, 0xFF, 0xFF, 0xFF}));

    EXPECT_THROW(CheckWaveExportable(Longest + 1), ERangeError);
    // One frame more is refused before anything is written, so the pipe stays empty.
    EXPECT_TRUE(Export(Longest + 1, Calls).empty());
    EXPECT_EQ(Calls, (std::vector<std::string>{"begin", "failed"}));
}

TEST_F(WavWriter, CancelOrFaultInsideARunLeavesTheStateOfThatFrame) {
    // The export renders runs of frames; a cancel answered after any frame, or a
    // fault at any frame, must leave the synthesis as frame-by-frame rendering
    // leaves it there.
    struct CountingHost : RecordingHost {
        int CancelAtCall = -1;
        int Asked = 0;
        // Counts calls from 0, so cancelling at call N answers true after N + 1 frames have been
        // rendered.
        bool CancelRequested() override { return Asked++ == CancelAtCall; }
    };
    auto SetUp = [](TSynth& S) {
        PrepareBank(S, 22050, "1");
        S.OscCount = 4;
        for (int I = 0; I < 4; ++I) {
            S.Oscillators[I].WaveKind = I + 1;  // square, triangle, white and pink noise
            S.Oscillators[I].FreqFinal = 5000.0f;
        }
        // A fixed seed makes the noise oscillators of both synths draw the same numbers.
        S.SeedRandom(11);
        S.PrepareSweep("1", '.');
    };
    auto FrameByFrame = [](TSynth& S, int Frames) {
        S.SampleIndex = 0;
        for (int K = 0; K < Frames; ++K, ++S.SampleIndex) {
            S.ComputeSample(0);
            S.ComputeSample(1);
        }
    };
    // The frames include the first ones, both sides of 128, and both sides of the 10000-frame
    // progress step.
    for (int Frame : {0, 1, 127, 129, 9999, 10000, 12345}) {
        TSynth S, Twin;
        SetUp(S);
        SetUp(Twin);
        CountingHost H;
        H.CancelAtCall = Frame;
        WriteWaveData(S, (Dir / "c.wav").string(), H);
        EXPECT_EQ(H.Calls.back(), "cancelled");
        // The twin renders frames 0 to Frame, as the export did before the cancel, and then sets
        // the index back to Frame, where the export leaves it.
        FrameByFrame(Twin, Frame + 1);
        Twin.SampleIndex = Frame;
        EXPECT_EQ(S.SampleIndex, Frame);
        EXPECT_EQ(std::memcmp(S.Oscillators.data(), Twin.Oscillators.data(), sizeof S.Oscillators), 0) << Frame;
        EXPECT_EQ(S.PinkRows, Twin.PinkRows) << Frame;
        // Comparing the next random number checks that the generators are at the same point.
        EXPECT_EQ(S.NextRandom32(), Twin.NextRandom32()) << Frame;
    }
    // A frequency that grows beyond the float range a few frames, a few hundred or
    // a few thousand frames in: "Floating point overflow" there.
    for (float Omega : {3.4e38f, 3.3e38f, 2.5e38f}) {
        TSynth S, Twin;
        for (TSynth* T : {&S, &Twin}) {
            SetUp(*T);
            // Each Omega sits close enough to the float maximum that growing by 1.0001 each frame
            // overflows after a different number of frames.
            T->Oscillators[1].Omega = Omega;
            T->Oscillators[1].SweepRatio = 1.0001f;
            T->Oscillators[1].SweepStep = 0.0f;
        }
        RecordingHost H;
        WriteWaveData(S, (Dir / "f.wav").string(), H);
        EXPECT_EQ(H.Calls.back(), "failed");
        std::string TwinError;
        Twin.SampleIndex = 0;
        try {
            // Renders until the error, leaving the index at the frame that failed, for comparison
            // with the exported synth.
            for (;; ++Twin.SampleIndex) {
                Twin.ComputeSample(0);
                Twin.ComputeSample(1);
            }
        } catch (const EZelvoError& E) {
            TwinError = E.what();
        }
        EXPECT_EQ(TwinError, "Floating point overflow");
        EXPECT_EQ(S.SampleIndex, Twin.SampleIndex) << Omega;
        EXPECT_EQ(std::memcmp(S.Oscillators.data(), Twin.Oscillators.data(), sizeof S.Oscillators), 0) << Omega;
    }
}
