// Plays every ring that the compatibility settings offer (2 to 4 buffers of
// 4096 to 64536 bytes, 8000 to 96000 Hz, stereo 16-bit) through PulseAudio
// and through PipeWire (pipewire-pulse), each started here headless with a
// null sink and reached through ALSA's default device, as a desktop user's
// Zelvo reaches it. Beside each, aplay plays as long with the same ALSA
// buffer and period, so that what the machine does to any player shows.
//   bench_alsa_servers [seconds per ring] [pulse|pipewire|both] [largest buffer bytes] [rate only]
// Reported per minute: underruns (gaps the device counted or ran into) and
// stalls (sound that stood still for more than 100 ms beyond a buffer's
// time: for Zelvo a buffer that came back that late, for aplay an underrun
// that long by its own account), and for Zelvo the playbacks that ended by
// themselves and the buffer that came back latest (after the prefill).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/alsa_wave_out.h"
#include "../tests/platform/alsa_test_support.h"
#include "../tests/platform/sound_servers.h"

using namespace zelvo::wave;
using namespace zelvo::wave::test;
using TClock = std::chrono::steady_clock;

namespace {

struct TResult {
    double Minutes = 0;
    uint64_t Underruns = 0, Stalls = 0, Ended = 0;
    uint64_t Buffer = 0, Period = 0;
    double LongestLate = 0;  // seconds a buffer came back late at most
    size_t LongestAt = 0;    // and which one
};

TResult PlayZelvo(TAlsaWaveOut& Driver, uint32_t Buffers, uint32_t Bytes, uint32_t Rate, double Seconds) {
    TResult Res;
    TSink Sink;
    HWaveOut H = kNoWaveOut;
    if (Driver.Open(&H, WAVE_MAPPER, Format(2, Rate, 16), &Sink) != MMSYSERR_NOERROR) {
        Res.Ended = 1;
        return Res;
    }
    TRing R(Buffers, Bytes);
    for (WaveHdr& Hdr : R.Hdrs) Driver.PrepareHeader(H, &Hdr);
    for (size_t I = 0; I < Buffers; ++I) Driver.Write(H, R.Fill(I));
    const double BufferSeconds = Bytes / 4.0 / Rate;
    const size_t Total = std::max<size_t>(Buffers + 2, static_cast<size_t>(Seconds / BufferSeconds));
    const auto Late = std::chrono::duration<double>(BufferSeconds + 0.1);
    const auto T0 = TClock::now();
    auto Last = T0;
    for (size_t Done = 0; Done < Total; ++Done) {
        if (!Sink.WaitFor(2 + Done, std::chrono::seconds(30))) break;
        const auto Now = TClock::now();
        if (Done >= Buffers && Now - Last > Late) ++Res.Stalls;
        const double Over = std::chrono::duration<double>(Now - Last).count() - BufferSeconds;
        if (Done >= Buffers && Over > Res.LongestLate) {
            Res.LongestLate = Over;
            Res.LongestAt = Done;
        }
        Last = Now;
        MMRESULT Error = MMSYSERR_NOERROR;
        Driver.GetDeviceError(H, Error);
        if (Error != MMSYSERR_NOERROR) {
            ++Res.Ended;
            break;
        }
        R.Stream.clear();  // nothing is compared here
        Driver.Write(H, R.Fill(Done % Buffers));
    }
    Res.Minutes = std::chrono::duration<double>(TClock::now() - T0).count() / 60;
    TAlsaWaveOutCounters C;
    Driver.GetCounters(H, C);
    Res.Underruns = C.Underruns;
    Driver.GetAlsaBuffer(H, Res.Buffer, Res.Period);
    Driver.Reset(H);
    for (WaveHdr& Hdr : R.Hdrs) Driver.UnprepareHeader(H, &Hdr);
    Driver.Close(H);
    return Res;
}

TResult PlayAplay(const TSoundServer& Server, uint64_t Buffer, uint64_t Period, uint32_t Rate, double Seconds) {
    TResult Res;
    const int Whole = std::max(1, static_cast<int>(Seconds + 0.5));
    const auto T0 = TClock::now();
    Server.Run({"aplay", "-D", "default", "-t", "raw", "-f", "S16_LE", "-c", "2", "-r", std::to_string(Rate),
                "--buffer-size=" + std::to_string(Buffer), "--period-size=" + std::to_string(Period), "-d",
                std::to_string(Whole), "/dev/zero"},
               "aplay.log", (Whole + 30) * 1000);
    Res.Minutes = std::chrono::duration<double>(TClock::now() - T0).count() / 60;
    std::ifstream In(Server.Folder() / "aplay.log");
    const std::regex Under(R"(underrun!!! \(at least ([0-9.]+) ms long\))");
    for (std::string Line; std::getline(In, Line);) {
        std::smatch M;
        if (!std::regex_search(Line, M, Under)) continue;
        ++Res.Underruns;
        if (std::stod(M[1]) > 100) ++Res.Stalls;
    }
    std::filesystem::remove(Server.Folder() / "aplay.log");
    return Res;
}

} // namespace

int main(int argc, char** argv) {
    const double Seconds = argc > 1 ? std::stod(argv[1]) : 10;
    const std::string Which = argc > 2 ? argv[2] : "both";
    const uint32_t Largest = argc > 3 ? static_cast<uint32_t>(std::stoul(argv[3])) : 64536;
    const uint32_t OnlyRate = argc > 4 ? static_cast<uint32_t>(std::stoul(argv[4])) : 0;

    // Before the first ALSA call: a home of its own whose ~/.asoundrc routes
    // ALSA's default to the pulse plugin.
    std::string Home = (std::filesystem::temp_directory_path() / "zelvo-bench-XXXXXX").string();
    if (!mkdtemp(Home.data())) return 1;
    std::ofstream(std::filesystem::path(Home) / ".asoundrc") << "pcm.!default { type pulse }\n";
    setenv("HOME", Home.c_str(), 1);
    unsetenv("ALSA_CONFIG_PATH");

    std::vector<TSoundServer::TKind> Kinds;
    if (Which != "pipewire") Kinds.push_back(TSoundServer::TKind::PulseAudio);
    if (Which != "pulse") Kinds.push_back(TSoundServer::TKind::PipeWire);
    std::printf("%.0f s per ring; per minute: underruns / stalls (Zelvo: and playbacks ended)\n", Seconds);
    for (const auto Kind : Kinds) {
        TSoundServer Server(Kind);
        if (!Server.Start()) {
            std::printf("%s cannot run here: %s\n", Server.Name(), Server.Why().c_str());
            continue;
        }
        Server.Use();
        std::printf("\n%s\n%-24s %-13s %-22s %-16s %s\n", Server.Name(), "ring", "ALSA buffer", "Zelvo", "aplay",
                    "Zelvo's latest buffer");
        TAlsaWaveOut Driver;
        double ZMin = 0, AMin = 0;
        uint64_t ZU = 0, ZS = 0, ZE = 0, AU = 0, AS = 0;
        for (const uint32_t Rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u})
            for (const uint32_t Buffers : {2u, 3u, 4u})
                for (const uint32_t Bytes : {4096u, 8192u, 16384u, 32768u, 64536u}) {
                    if (Bytes > Largest || (OnlyRate && Rate != OnlyRate)) continue;
                    const TResult Z = PlayZelvo(Driver, Buffers, Bytes, Rate, Seconds);
                    const TResult A = Z.Buffer ? PlayAplay(Server, Z.Buffer, Z.Period, Rate, Seconds) : TResult{};
                    auto Per = [](uint64_t N, double Min) { return Min > 0 ? N / Min : 0.0; };
                    char Ring[64], Alsa[32];
                    std::snprintf(Ring, sizeof Ring, "%u x %u at %u Hz", Buffers, Bytes, Rate);
                    std::snprintf(Alsa, sizeof Alsa, "%llu/%llu", static_cast<unsigned long long>(Z.Buffer),
                                  static_cast<unsigned long long>(Z.Period));
                    std::printf("%-24s %-13s %6.1f / %5.1f / %llu      %6.1f / %5.1f     %4.0f ms at buffer %zu\n",
                                Ring, Alsa, Per(Z.Underruns, Z.Minutes), Per(Z.Stalls, Z.Minutes),
                                static_cast<unsigned long long>(Z.Ended), Per(A.Underruns, A.Minutes),
                                Per(A.Stalls, A.Minutes), Z.LongestLate * 1e3, Z.LongestAt);
                    std::fflush(stdout);
                    ZMin += Z.Minutes;
                    AMin += A.Minutes;
                    ZU += Z.Underruns;
                    ZS += Z.Stalls;
                    ZE += Z.Ended;
                    AU += A.Underruns;
                    AS += A.Stalls;
                }
        std::printf("%s overall: Zelvo %.1f underruns, %.1f stalls per minute, %llu playbacks ended; "
                    "aplay %.1f underruns, %.1f stalls per minute\n",
                    Server.Name(), ZMin > 0 ? ZU / ZMin : 0, ZMin > 0 ? ZS / ZMin : 0,
                    static_cast<unsigned long long>(ZE), AMin > 0 ? AU / AMin : 0, AMin > 0 ? AS / AMin : 0);
    }
    std::error_code Ec;
    std::filesystem::remove_all(Home, Ec);
    return 0;
}
