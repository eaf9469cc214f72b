#include "platform/alsa_wave_out.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace zelvo::wave {
namespace {

using TClock = std::chrono::steady_clock;
using TNanos = std::chrono::nanoseconds;
using namespace std::chrono_literals;

// A tail below the start threshold is started only after the queue has stayed
// dry this long, so that a burst of writes is not split by an early start.
constexpr TNanos kTailGrace = 2ms;
constexpr TNanos kResumeRetry = 100ms;
// After this many wake-ups in a row that changed nothing, the PCM's
// descriptors are left out for a few milliseconds: a plugin that reports
// ready without being ready must not spin the thread.
constexpr int kIdleWakesBeforeBackoff = 16;
constexpr TNanos kIdleBackoff = 5ms;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    static std::once_flag Once;
    std::call_once(Once, [] { snd_lib_error_set_handler(&QuietAlsa); });
}

uint64_t FramesIn(TNanos D, unsigned Rate) {
    if (D.count() <= 0) return 0;
    const auto Ns = static_cast<uint64_t>(D.count());
    return Ns / 1000000000u * Rate + Ns % 1000000000u * Rate / 1000000000u;
}

// Rounded up, so that a wake-up at that time finds the frames played.
TNanos TimeOf(uint64_t Frames, unsigned Rate) {
    Frames = std::min<uint64_t>(Frames, 1000000000u);
    return TNanos(static_cast<int64_t>((Frames * 1000000000u + Rate - 1) / Rate));
}

bool AlsaFormatOf(const WaveFormatEx& F, snd_pcm_format_t& Fmt) {
    if (F.wFormatTag != WAVE_FORMAT_PCM || F.nChannels == 0 || F.nSamplesPerSec == 0) return false;
    switch (F.wBitsPerSample) {
    case 8: Fmt = SND_PCM_FORMAT_U8; break;
    case 16: Fmt = SND_PCM_FORMAT_S16_LE; break;
    case 24: Fmt = SND_PCM_FORMAT_S24_3LE; break;
    case 32: Fmt = SND_PCM_FORMAT_S32_LE; break;
    default: return false;
    }
    return F.nBlockAlign == F.wBitsPerSample / 8 * F.nChannels;
}

struct TSetup {
    unsigned Rate = 0;
    unsigned FrameBytes = 0;
    uint64_t BufferFrames = 0;
    uint64_t PeriodFrames = 0;
    uint64_t StartFrames = 0;
    bool Converts = false;  // a rate converter stands in the chain
    bool CanPause = false;
    bool Soft = false;
};

// Whether the device at the end of the PCM's chain of plugins is one that
// keeps no time. Only the null device's type says so, and plug, rate, copy,
// hooks, linear or file in front of it hide that type (plug over null at a
// rate it converts reported a delay of 1 and a buffer all but free, so it was
// written flat out: 76 MB and 3 CPU-seconds in 3 s); ALSA names the chain,
// last slave last, in its dump of the PCM.
std::string DumpOf(snd_pcm_t* Pcm) {
    snd_output_t* Out = nullptr;
    if (snd_output_buffer_open(&Out) < 0) return {};
    snd_pcm_dump(Pcm, Out);
    char* Text = nullptr;
    const size_t Size = snd_output_buffer_string(Out, &Text);
    std::string Dump(Text ? Text : "", Text ? Size : 0);
    snd_output_close(Out);
    return Dump;
}

bool KeepsNoTime(const std::string& Dump) {
    std::string Last = Dump.substr(0, Dump.find('\n'));
    for (size_t At = Dump.find("Slave: "); At != std::string::npos; At = Dump.find("Slave: ", At + 1))
        if (At == 0 || Dump[At - 1] == '\n') Last = Dump.substr(At + 7, Dump.find('\n', At) - At - 7);
    return Last.rfind("Null PCM", 0) == 0;
}

// The ALSA buffer for a ring that holds Ring frames in all (0: not known yet).
//
// A buffer comes back once the played position (written less the device's
// delay) has passed its end, or, with another written after it, once the
// device has taken it. A device whose buffer is larger than the ring waits
// for more than the ring can ever hold, and sound servers count the whole
// buffer in their delay (PulseAudio's pulse plugin asks the server for a
// target length of the whole buffer): with the old fixed 100 ms and a ring of
// 2 x 4096 bytes at 48 kHz (43 ms), PulseAudio played at a crawl and then
// stopped. So the buffer is never larger than the ring (three quarters of
// it, FitToRing says why), and the start threshold never more than the
// buffer: whatever the device waits for before it plays, the ring has.
struct TGeometry {
    uint64_t Buffer = 0;
    uint64_t Period = 0;
};

TGeometry WantedGeometry(const TAlsaWaveOutOptions& O, unsigned Rate, uint64_t Ring) {
    TGeometry G;
    G.Buffer = uint64_t{O.BufferTimeUs} * Rate / 1000000u;
    G.Period = uint64_t{O.PeriodTimeUs} * Rate / 1000000u;
    if (Ring > 0 && G.Buffer > Ring) {
        G.Period = G.Period * Ring / std::max<uint64_t>(G.Buffer, 1);
        G.Buffer = Ring;
    }
    G.Buffer = std::max<uint64_t>(G.Buffer, 64);
    G.Period = std::clamp<uint64_t>(G.Period, 16, G.Buffer / 2);
    return G;
}

MMRESULT Configure(snd_pcm_t* Pcm, const WaveFormatEx& F, snd_pcm_format_t Fmt,
                   const TAlsaWaveOutOptions& O, uint64_t Ring, TSetup& S) {
    snd_pcm_hw_params_t* Hw;
    snd_pcm_hw_params_alloca(&Hw);
    int E = snd_pcm_hw_params_any(Pcm, Hw);
    if (E < 0) return AlsaErrorCode(E);
    if (snd_pcm_hw_params_set_access(Pcm, Hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(Pcm, Hw, Fmt) < 0 ||
        snd_pcm_hw_params_set_channels(Pcm, Hw, F.nChannels) < 0 ||
        snd_pcm_hw_params_set_rate(Pcm, Hw, F.nSamplesPerSec, 0) < 0)
        return WAVERR_BADFORMAT;
    const TGeometry G = WantedGeometry(O, F.nSamplesPerSec, Ring);
    snd_pcm_uframes_t Buffer = G.Buffer, Period = G.Period;
    int Dir = 0;
    snd_pcm_hw_params_set_buffer_size_near(Pcm, Hw, &Buffer);
    snd_pcm_hw_params_set_period_size_near(Pcm, Hw, &Period, &Dir);
    E = snd_pcm_hw_params(Pcm, Hw);
    if (E < 0) return AlsaErrorCode(E);
    Buffer = Period = 0;
    snd_pcm_hw_params_get_buffer_size(Hw, &Buffer);
    Dir = 0;
    snd_pcm_hw_params_get_period_size(Hw, &Period, &Dir);
    if (Buffer == 0) return AlsaErrorCode(-EINVAL);
    if (Period == 0 || Period > Buffer) Period = Buffer;

    // A device that would not go below a larger buffer still starts on what
    // the ring holds.
    const uint64_t Start = Ring > 0 ? std::min<uint64_t>(Buffer, Ring) : Buffer;
    snd_pcm_sw_params_t* Sw;
    snd_pcm_sw_params_alloca(&Sw);
    E = snd_pcm_sw_params_current(Pcm, Sw);
    if (E >= 0) E = snd_pcm_sw_params_set_start_threshold(Pcm, Sw, Start);
    if (E >= 0) E = snd_pcm_sw_params_set_stop_threshold(Pcm, Sw, Buffer);
    if (E >= 0) E = snd_pcm_sw_params_set_avail_min(Pcm, Sw, Period);
    if (E >= 0) E = snd_pcm_sw_params(Pcm, Sw);
    if (E < 0) return AlsaErrorCode(E);

    S.Rate = F.nSamplesPerSec;
    S.FrameBytes = F.nBlockAlign;
    S.BufferFrames = Buffer;
    S.PeriodFrames = Period;
    S.StartFrames = Start;
    S.CanPause = snd_pcm_hw_params_can_pause(Hw) == 1;
    const std::string Dump = DumpOf(Pcm);
    S.Soft = KeepsNoTime(Dump);
    S.Converts = Dump.find("Rate conversion PCM") != std::string::npos;
    return MMSYSERR_NOERROR;
}

struct TEntry {
    WaveHdr* Hdr;
    const uint8_t* Data;
    uint64_t Start;  // stream positions, in frames
    uint64_t End;
};

enum class TCommand { Pause, Restart, Reset };

// ALSA reads its configuration once and keeps it for the whole process, so a
// sound server started later (Debian's pulse configuration defines "default"
// only while PulseAudio runs) or a changed ~/.asoundrc would go unseen until
// a restart: the name hints are made afresh, but an open uses the kept tree.
// Read it again before every listing and every open. Safe beside devices
// that play: ALSA locks the tree, and an open in progress holds a reference.
void ReloadAlsaConfiguration() {
    snd_config_update_free_global();
    snd_config_update();
}

// One open PCM and its worker. Stream positions count frames from the open;
// a buffer written occupies [Start, End) and is done once Played >= End.
class TDevice : public std::enable_shared_from_this<TDevice> {
public:
    TDevice(HWaveOut H, INoticeSink* Sink, std::string Name, const TAlsaWaveOutOptions& O,
            const WaveFormatEx& F, snd_pcm_format_t Fmt)
        : Handle(H), Sink(Sink), Name(std::move(Name)), Options(O), Format(F), AlsaFormat(Fmt),
          FrameBytes(F.nBlockAlign), Paced(O.Paced), MaxRecoveries(O.MaxRecoveriesPerSecond),
          StallTimeout(std::chrono::milliseconds(O.StallTimeoutMs)),
          AnswerTimeout(std::chrono::milliseconds(O.AnswerTimeoutMs)) {}

    // Runs when the last of the callers and the worker lets go, so nothing
    // that a worker stuck in a plugin may still touch goes before it.
    ~TDevice() {
        if (Worker.joinable()) Worker.detach();
        if (Pcm) snd_pcm_close(Pcm);
        if (Status) snd_pcm_status_free(Status);
        if (WakeFd >= 0) ::close(WakeFd);
    }
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    // The worker opens the PCM, so that a sound server that hangs holds the
    // caller for OpenTimeoutMs at most (PulseAudio's plugin waits for ever
    // for a server stopped by SIGSTOP); a worker still in the open then goes
    // on alone and closes what it opened.
    MMRESULT Start(std::chrono::milliseconds OpenTimeout) {
        WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (WakeFd < 0 || snd_pcm_status_malloc(&Status) < 0) return MMSYSERR_NOMEM;
        try {
            Worker = std::thread([Self = shared_from_this()] { Self->Main(); });
        } catch (const std::system_error&) {
            return ALSAWAVERR_NOTHREAD;
        }
        WorkerId = Worker.get_id();
        std::unique_lock L(M);
        if (!Cv.wait_for(L, OpenTimeout, [&] { return Opened; })) {
            Abandoned = true;
            QuitReq = true;
            L.unlock();
            Silent = true;
            Worker.detach();
            return ALSAWAVERR_NOANSWER;
        }
        const MMRESULT R = OpenResult;
        L.unlock();
        if (R != MMSYSERR_NOERROR) Worker.join();
        return R;
    }

    bool OnWorker() const { return std::this_thread::get_id() == WorkerId; }
    bool IsSoft() const { return SoftPub.load(); }
    void Geometry(uint64_t& Buffer, uint64_t& Period) const {
        Buffer = BufferPub.load();
        Period = PeriodPub.load();
    }
    uint64_t PlayedFrames() const { return PlayedPub.load(); }

    MMRESULT Prepare(WaveHdr* Hdr) {
        if (!Hdr || (!Hdr->lpData && Hdr->dwBufferLength > 0)) return MMSYSERR_INVALPARAM;
        std::lock_guard L(M);
        Hdr->dwFlags |= WHDR_PREPARED;
        Prepared[Hdr] = Hdr->dwBufferLength;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Unprepare(WaveHdr* Hdr) {
        if (!Hdr) return MMSYSERR_INVALPARAM;
        std::lock_guard L(M);
        if (Hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        Hdr->dwFlags &= ~WHDR_PREPARED;
        Prepared.erase(Hdr);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Write(WaveHdr* Hdr) {
        if (!Hdr || (!Hdr->lpData && Hdr->dwBufferLength > 0)) return MMSYSERR_INVALPARAM;
        {
            std::lock_guard L(M);
            if (Closing) return MMSYSERR_INVALHANDLE;
            if (Error != MMSYSERR_NOERROR) return Error;
            if (!Hdr->lpData && Hdr->dwBufferLength > 0) return MMSYSERR_INVALPARAM;
            if (!(Hdr->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
            if (Hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
            Hdr->dwFlags = (Hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
            const uint64_t Frames = Hdr->dwBufferLength / FrameBytes;
            Queue.push_back({Hdr, Hdr->lpData, QueueEnd, QueueEnd + Frames});
            QueueEnd += Frames;
            if (RanDry && Frames > 0) {
                // It had played everything it was given: the sound had a gap.
                RanDry = false;
                ++Counts.Underruns;
            }
        }
        Wake();
        return MMSYSERR_NOERROR;
    }

    // Answered once the worker has carried it out, or after AnswerTimeoutMs:
    // a worker that has not come back by then is stuck in the device, which
    // is given up.
    MMRESULT Command(TCommand C) {
        if (OnWorker()) return MMSYSERR_ERROR;
        std::unique_lock L(M);
        if (Closing) return MMSYSERR_INVALHANDLE;
        const uint64_t Seq = ++CmdSeq;
        switch (C) {
        case TCommand::Pause: PauseReq = true; break;
        case TCommand::Restart: PauseReq = false; break;
        case TCommand::Reset: ResetSeq = Seq; break;
        }
        L.unlock();
        Wake();
        L.lock();
        const bool Answered = Abandoned || Cv.wait_for(L, AnswerTimeout, [&] { return AckSeq >= Seq || Exited || Abandoned; });
        L.unlock();
        if (!Answered) GiveUp(ALSAWAVERR_NOANSWER);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Close() {
        if (OnWorker()) return MMSYSERR_ERROR;
        {
            std::lock_guard L(M);
            if (Closing) return MMSYSERR_INVALHANDLE;
            if (!Queue.empty()) return WAVERR_STILLPLAYING;
            Closing = true;
        }
        Quit();
        return MMSYSERR_NOERROR;
    }

    // Stops without another notice (the driver goes away with the device open).
    void Abandon() {
        Silent = true;
        {
            std::lock_guard L(M);
            Closing = true;
        }
        Quit();
    }

    // Hands every buffer back at once, from the calling thread, and leaves
    // the worker to come back from the device whenever it does; it then
    // touches nothing of the caller's: no header (the queue is empty), no
    // buffer (it writes from a copy of its own), no sink.
    void GiveUp(MMRESULT Code) {
        std::lock_guard N(NotifyM);
        std::vector<WaveHdr*> Back;
        {
            std::lock_guard L(M);
            if (Abandoned) return;
            Abandoned = true;
            if (Error == MMSYSERR_NOERROR) Error = Code;
            for (const TEntry& E : Queue) {
                E.Hdr->dwFlags = (E.Hdr->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
                Back.push_back(E.Hdr);
            }
            Queue.clear();
        }
        Cv.notify_all();
        if (Sink && !Silent)
            for (WaveHdr* H : Back) Sink->PostNotice(Notice::Done, Handle, H);
        Silent = true;
    }

    // A worker that has been inside one device call for longer than the
    // stall limit is stuck there; nobody may be waiting on it to notice.
    bool Stuck(TClock::time_point Now) const {
        if (InPoll.load()) return false;
        return Now - TClock::time_point(TNanos(Beat.load())) > StallTimeout;
    }

    MMRESULT LastError() {
        std::lock_guard L(M);
        return Error;
    }

    TAlsaWaveOutCounters GetCounts() {
        std::lock_guard L(M);
        return Counts;
    }

    const HWaveOut Handle;
    INoticeSink* const Sink;

private:
    void Wake() {
        const uint64_t One = 1;
        [[maybe_unused]] auto R = ::write(WakeFd, &One, sizeof One);
    }

    // Called with NotifyM held.
    void Notify(Notice N, WaveHdr* Hdr) {
        if (Sink && !Silent.load()) Sink->PostNotice(N, Handle, Hdr);
    }

    void Quit() {
        bool GivenUp;
        {
            std::unique_lock L(M);
            QuitReq = true;
            GivenUp = Abandoned;
        }
        Wake();
        if (OnWorker() || !Worker.joinable()) return;
        bool Ended = false;
        if (!GivenUp) {
            std::unique_lock L(M);
            Ended = Cv.wait_for(L, AnswerTimeout, [&] { return Exited; });
        }
        if (Ended) {
            Worker.join();
            return;
        }
        GiveUp(ALSAWAVERR_NOANSWER);
        Worker.detach();
    }

    void Main() {
        snd_pcm_t* P = nullptr;
        ReloadAlsaConfiguration();
        const int E = snd_pcm_open(&P, Name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        MMRESULT R = AlsaErrorCode(E);
        TSetup S;
        if (R == MMSYSERR_NOERROR) R = Configure(P, Format, AlsaFormat, Options, 0, S);
        bool Go;
        {
            std::lock_guard L(M);
            Opened = true;
            OpenResult = R;
            Go = R == MMSYSERR_NOERROR && !Abandoned;
            if (Go) {
                Pcm = P;
                Setup = S;
                SoftPub = S.Soft;
                BufferPub = S.BufferFrames;
                PeriodPub = S.PeriodFrames;
            }
        }
        Cv.notify_all();
        if (!Go) {
            if (P) snd_pcm_close(P);
            std::lock_guard L(M);
            Exited = true;
        } else {
            Run();
        }
        Cv.notify_all();
    }

    // --- everything below runs on the worker thread ---

    void Run() {
        for (;;) {
            Beat = TClock::now().time_since_epoch().count();
            uint64_t Seq, ResetReq;
            bool WantPause;
            {
                std::lock_guard L(M);
                if (QuitReq) break;
                Seq = CmdSeq;
                ResetReq = ResetSeq;
                WantPause = PauseReq;
            }
            const auto Now = TClock::now();
            bool Progress = false;
            if (ResetReq != ResetDone) {
                DoReset(Now);
                ResetDone = ResetReq;
                Progress = true;
            }
            if (WantPause != Paused) {
                if (WantPause)
                    DoPause(Now);
                else
                    DoRestart(Now);
                Progress = true;
            }
            if (!Lost && Step(Now)) Progress = true;
            {
                std::lock_guard L(M);
                AckSeq = Seq;
            }
            Cv.notify_all();
            IdleWakes = Progress ? 0 : IdleWakes + 1;
            Sleep(TClock::now());
        }
        snd_pcm_close(Pcm);
        Pcm = nullptr;
        {
            std::lock_guard L(M);
            Exited = true;
        }
        Cv.notify_all();
    }

    // Before the first write: the ring is known by now (every slot is
    // prepared before the first is written), and the ALSA buffer is made to
    // fit it.
    void FitToRing() {
        Fitted = true;
        uint64_t Ring = 0;
        {
            std::lock_guard L(M);
            for (const auto& [Hdr, Bytes] : Prepared) Ring += Bytes / FrameBytes;
        }
        // Three quarters of it: with a buffer that the ring fills to the
        // brim, PulseAudio's plugin, right after the start, neither played
        // nor took more for about 1.8 s (a gap after every ON with a small
        // ring); with less there is none, and PipeWire takes either.
        Ring -= Ring / 4;
        if (Ring == 0 || (Setup.BufferFrames <= Ring && Setup.StartFrames <= Ring)) return;
        TSetup S;
        if (const MMRESULT R = Configure(Pcm, Format, AlsaFormat, Options, Ring, S)) {
            Lose(R);
            return;
        }
        S.Soft = Setup.Soft;
        Setup = S;
        BufferPub = S.BufferFrames;
        PeriodPub = S.PeriodFrames;
    }

    bool Step(TClock::time_point Now) {
        const uint64_t PlayedBefore = Played, FedBefore = Fed;
        if (!Fitted && !Lost && HasUnfed()) FitToRing();
        UpdatePlayed(Now);
        if (!Lost && !Paused && Now >= RetryAt) {
            if (Setup.Soft)
                FeedSoft(Now);
            else
                FeedReal(Now);
        }
        if (!Lost && Fed != FedBefore) UpdatePlayed(Now);
        JustWrote = false;
        CheckStall(Now);
        const bool Posted = PostDone();
        return Posted || Played != PlayedBefore || Fed != FedBefore;
    }

    void SetPlayed(uint64_t V) {
        V = std::min(V, Fed);
        if (V > Played) {
            Played = V;
            PlayedPub.store(Played);
        }
        Taken = std::max(Taken, Played);
    }

    // The device holds nothing any more: write again from the played position.
    void NewRun() {
        // What the device had taken went with it; buffers done on that
        // account are back with the application and cannot be written again.
        SetPlayed(Taken);
        RunBase = Played;
        RunWritten = 0;
        Fed = Played;
        DryAt = DryFrom = {};
    }

    // The device holds Held of sound from At on: what it said, or what it
    // held before plus what was just written. The clock is read before the
    // device is asked or written to, so DryAt errs early, never late.
    void Holds(TClock::time_point At, TNanos Held) {
        DryFrom = At;
        DryAt = At + Held;
    }

    // An underrun that the writer caused (this process, starved or slow, wrote
    // too late): the device had sound from this run and has had the time to
    // play all of it. One that runs dry sooner, or without a frame written
    // since it was prepared, is failing: that is how an ioplug device that has
    // gone away shows itself, recovering at once and failing again.
    bool WriterWasLate() const {
        if (RunWritten == 0) return false;
        // the device's position may move a period at a time
        const TNanos Slack = std::min(TimeOf(Setup.PeriodFrames, Setup.Rate), (DryAt - DryFrom) / 2);
        return TClock::now() >= DryAt - Slack;
    }

    // Throws away what the device holds and starts a new run from the played
    // position, so the unplayed rest of the buffers is written again.
    void DropAndRewrite() {
        snd_pcm_drop(Pcm);
        const int E = snd_pcm_prepare(Pcm);
        if (E < 0) {
            Lose(AlsaErrorCode(E));
            return;
        }
        NewRun();
    }

    bool HasUnfed() {
        std::lock_guard L(M);
        return QueueEnd > Fed;
    }

    void UpdatePlayed(TClock::time_point Now) {
        if (Setup.Soft)
            UpdateSoft(Now);
        else
            UpdateReal(Now);
    }

    void UpdateSoft(TClock::time_point Now) {
        if (!Paced) {
            SetPlayed(Fed);
            return;
        }
        if (!ClockRunning) return;
        const uint64_t Clock = ClockBase + FramesIn(Now - ClockStart, Setup.Rate);
        if (Clock < Fed) {
            SetPlayed(Clock);
            return;
        }
        SetPlayed(Fed);
        bool Unfed;
        {
            std::lock_guard L(M);
            Unfed = QueueEnd > Fed;
            if (!Unfed) {
                RanDry = true;
            } else if (Clock > Fed) {
                ++Counts.Underruns;
                ++Counts.DriverUnderruns;
            }
        }
        if (Unfed) {
            // Like a card after an underrun: it goes on once data arrives.
            ClockStart = Now;
            ClockBase = Fed;
        } else {
            ClockRunning = false;
        }
    }

    void UpdateReal(TClock::time_point Now) {
        const auto Asked = TClock::now();
        const int E = snd_pcm_status(Pcm, Status);
        if (E < 0) {
            Lose(AlsaErrorCode(E));
            return;
        }
        switch (snd_pcm_status_get_state(Status)) {
        case SND_PCM_STATE_XRUN: Recover(-EPIPE, Now); return;
        case SND_PCM_STATE_SUSPENDED: Recover(-ESTRPIPE, Now); return;
        case SND_PCM_STATE_DISCONNECTED: Lose(AlsaErrorCode(-ENODEV)); return;
        case SND_PCM_STATE_OPEN:
        case SND_PCM_STATE_SETUP: {
            const int P = snd_pcm_prepare(Pcm);
            if (P < 0)
                Lose(AlsaErrorCode(P));
            else
                NewRun();
            return;
        }
        default: break;
        }
        const auto Delay = std::clamp<int64_t>(snd_pcm_status_get_delay(Status), 0,
                                               static_cast<int64_t>(RunWritten));
        SetPlayed(RunBase + RunWritten - static_cast<uint64_t>(Delay));
        const auto InBuffer = std::clamp<int64_t>(
            static_cast<int64_t>(Setup.BufferFrames) - snd_pcm_status_get_avail(Status), 0,
            static_cast<int64_t>(RunWritten));
        Taken = std::max(Taken, RunBase + RunWritten - static_cast<uint64_t>(InBuffer));
        Holds(Asked, TimeOf(static_cast<uint64_t>(Delay), Setup.Rate));
        if (JustWrote) {
            // Right after a write a device that plays keeps something queued.
            const bool Timeless = RunWritten >= Setup.PeriodFrames && Delay == 0 &&
                                  static_cast<uint64_t>(snd_pcm_status_get_avail(Status)) >=
                                      Setup.BufferFrames;
            TimelessHits = Timeless ? TimelessHits + 1 : 0;
            if (TimelessHits >= 2) BecomeSoft(Now);
        }
    }

    void BecomeSoft(TClock::time_point Now) {
        Setup.Soft = true;
        SoftPub.store(true);
        ClockBase = Played;
        ClockStart = Now;
        ClockRunning = Paced && Fed > Played;
    }

    bool TooManyRecoveries(TClock::time_point Now) {
        Recoveries.push_back(Now);
        while (!Recoveries.empty() && Now - Recoveries.front() > 1s) Recoveries.pop_front();
        return Recoveries.size() > MaxRecoveries;
    }

    // False when the caller is to stop writing for now (lost, or waiting to resume).
    bool Recover(int Err, TClock::time_point Now) {
        if (Err == -EPIPE) {
            // Underrun: the device has played everything it had.
            const bool Late = WriterWasLate();
            SetPlayed(RunBase + RunWritten);
            NewRun();
            {
                std::lock_guard L(M);
                if (QueueEnd > Fed) {
                    ++Counts.Underruns;
                    ++Counts.DriverUnderruns;
                } else {
                    RanDry = true;
                }
            }
            if (!Late && TooManyRecoveries(Now)) {
                Lose(ALSAWAVERR_UNSTABLE);
                return false;
            }
            const int E = snd_pcm_recover(Pcm, Err, 1);
            if (E < 0) {
                Lose(AlsaErrorCode(E));
                return false;
            }
            return true;
        }
        if (Err == -ESTRPIPE) {
            int E = snd_pcm_resume(Pcm);
            if (E == -EAGAIN) {
                RetryAt = Now + kResumeRetry;
                return false;
            }
            if (TooManyRecoveries(Now)) {
                Lose(ALSAWAVERR_UNSTABLE);
                return false;
            }
            if (E < 0) {
                E = snd_pcm_prepare(Pcm);
                if (E < 0) {
                    Lose(AlsaErrorCode(E));
                    return false;
                }
                NewRun();
            }
            return true;
        }
        Lose(AlsaErrorCode(Err));
        return false;
    }

    // Copies up to Max frames from the first queued buffer that still has
    // frames to hand to the device; the device is written from the copy, so
    // that a write stuck in a plugin reads nothing of the caller's.
    uint64_t NextChunk(uint64_t Max, uint64_t& Unfed) {
        std::lock_guard L(M);
        Unfed = QueueEnd - Fed;
        for (const TEntry& E : Queue) {
            if (E.End > Fed) {
                const uint64_t N = std::min(Max, E.End - Fed);
                const size_t Bytes = static_cast<size_t>(N) * FrameBytes;
                if (Staging.size() < Bytes) Staging.resize(Bytes);
                if (Bytes) std::memcpy(Staging.data(), E.Data + (Fed - E.Start) * FrameBytes, Bytes);
                return N;
            }
        }
        return 0;
    }

    void FeedReal(TClock::time_point Now) {
        for (int Round = 0; Round < 64; ++Round) {
            uint64_t Unfed;
            {
                std::lock_guard L(M);
                Unfed = QueueEnd - Fed;
            }
            if (Unfed == 0) break;
            const snd_pcm_sframes_t Avail = snd_pcm_avail_update(Pcm);
            if (Avail < 0) {
                if (!Recover(static_cast<int>(Avail), Now)) return;
                continue;
            }
            if (Avail == 0) break;
            // A running device whose position moves frame by frame would
            // otherwise be fed a few frames at a time; with less than a period
            // free its ring still holds the rest. Before the start the ring
            // is filled to the brim: that is what starts it.
            if (static_cast<uint64_t>(Avail) < std::min(Setup.PeriodFrames, Unfed) &&
                snd_pcm_state(Pcm) == SND_PCM_STATE_RUNNING)
                break;
            const uint64_t N = NextChunk(static_cast<uint64_t>(Avail), Unfed);
            if (N == 0) break;
            const auto Writing = TClock::now();
            const snd_pcm_sframes_t W = snd_pcm_writei(Pcm, Staging.data(), N);
            if (W == -EAGAIN || W == 0) break;
            if (W < 0) {
                if (!Recover(static_cast<int>(W), Now)) return;
                continue;
            }
            Fed += static_cast<uint64_t>(W);
            RunWritten += static_cast<uint64_t>(W);
            JustWrote = true;
            const TNanos Before = DryAt > Writing ? DryAt - Writing : TNanos(0);
            Holds(Writing, Before + TimeOf(static_cast<uint64_t>(W), Setup.Rate));
        }
        StartTail(Now);
        PushTail(Now);
    }

    // A rate converter (plug or rate at a rate the card lacks: what
    // plughw and sysdefault do at 22050 Hz on most cards) keeps the last
    // part of a period until more comes or a drain, which is never asked for
    // (drains lock up): up to 700 frames at 48 kHz were never heard. When
    // nothing more comes and less than a period of sound is left in the
    // device, a period of silence after it pushes it out. The silence
    // belongs to no buffer; what is written later follows it.
    void PushTail(TClock::time_point Now) {
        const uint64_t InDevice = RunBase + RunWritten;
        if (!Setup.Converts || InDevice <= Played || InDevice - Played > Setup.PeriodFrames || Padded >= 4 ||
            snd_pcm_state(Pcm) != SND_PCM_STATE_RUNNING) {
            if (InDevice <= Played) Padded = 0;
            TailSince.reset();
            return;
        }
        {
            std::lock_guard L(M);
            if (QueueEnd > Fed) {
                TailSince.reset();
                return;
            }
        }
        if (!TailSince) TailSince = Now;
        if (Now - *TailSince < kTailGrace) return;
        const snd_pcm_sframes_t Avail = snd_pcm_avail_update(Pcm);
        if (Avail <= 0) return;
        const uint64_t N = std::min<uint64_t>(static_cast<uint64_t>(Avail), Setup.PeriodFrames);
        const size_t Bytes = static_cast<size_t>(N) * FrameBytes;
        if (Silence.size() < Bytes) {
            Silence.resize(Bytes);
            snd_pcm_format_set_silence(AlsaFormat, Silence.data(), static_cast<unsigned>(Silence.size() / (FrameBytes / Format.nChannels)));
        }
        const snd_pcm_sframes_t W = snd_pcm_writei(Pcm, Silence.data(), N);
        if (W <= 0) return;
        ++Padded;
        Fed += static_cast<uint64_t>(W);
        RunWritten += static_cast<uint64_t>(W);
        std::lock_guard L(M);
        QueueEnd = Fed;
    }

    // Frames below the start threshold never start by themselves. With more
    // to come the ring is full and has started; should the device have taken
    // less, it is started all the same.
    void StartTail(TClock::time_point Now) {
        const uint64_t Pending = RunBase + RunWritten - Played;
        if (Pending == 0 || snd_pcm_state(Pcm) != SND_PCM_STATE_PREPARED) {
            DrySince.reset();
            return;
        }
        if (!HasUnfed()) {
            if (!DrySince) DrySince = Now;
            if (Now - *DrySince < kTailGrace) return;
        }
        DrySince.reset();
        const int E = snd_pcm_start(Pcm);
        if (E < 0) Recover(E, Now);
    }

    void FeedSoft(TClock::time_point Now) {
        for (int Round = 0; Round < 64; ++Round) {
            const uint64_t Ahead = Fed - Played;
            uint64_t Room = Setup.BufferFrames;
            if (Paced) Room = Ahead < Setup.BufferFrames ? Setup.BufferFrames - Ahead : 0;
            if (Room == 0) break;
            [[maybe_unused]] uint64_t Unfed;
            const uint64_t N = NextChunk(Room, Unfed);
            if (N == 0) break;
            const snd_pcm_sframes_t W = snd_pcm_writei(Pcm, Staging.data(), N);
            if (W == -EAGAIN || W == 0) {
                RetryAt = Now + 1ms;
                break;
            }
            if (W == -EPIPE || W == -ESTRPIPE) {
                // Its own state only; the clock here decides what was played.
                if (TooManyRecoveries(Now)) {
                    Lose(ALSAWAVERR_UNSTABLE);
                    return;
                }
                const int E = snd_pcm_recover(Pcm, static_cast<int>(W), 1);
                if (E < 0) {
                    Lose(AlsaErrorCode(E));
                    return;
                }
                continue;
            }
            if (W < 0) {
                Lose(AlsaErrorCode(static_cast<int>(W)));
                return;
            }
            Fed += static_cast<uint64_t>(W);
            RunWritten += static_cast<uint64_t>(W);
            JustWrote = true;
            if (!Paced) SetPlayed(Fed);
        }
        if (Paced && !ClockRunning && Fed > Played) {
            ClockRunning = true;
            ClockStart = Now;
            ClockBase = Played;
        }
    }

    // Frames in the device, not paused, and the played position stands still.
    void CheckStall(TClock::time_point Now) {
        // Sound waiting, in the device or to go in, and nothing moves (a
        // stopped server's plugin may take nothing and report nothing).
        if (Lost || Setup.Soft || Paused || RetryAt > Now || (RunBase + RunWritten == Played && !HasUnfed())) {
            StallSince.reset();
            return;
        }
        if (!StallSince || Played != StallPlayed || Fed != StallFed) {
            StallSince = Now;
            StallPlayed = Played;
            StallFed = Fed;
            Kicked = false;
            return;
        }
        // A sound server that ran dry without saying so (PulseAudio's and
        // PipeWire's pulse plugin keep the stream RUNNING) and holds sound it
        // does not play waits for more than it may ever get, or for nothing
        // at all, before it plays again: the stream is started anew, which
        // plays whatever it is given. Not when it holds nothing and takes
        // nothing: PulseAudio's plugin does that for a while after a start
        // (no delay, no room) and comes out of it by itself, where a new
        // start only puts it back at the beginning.
        const TNanos KickAfter = std::max<TNanos>(300ms, 8 * TimeOf(Setup.PeriodFrames, Setup.Rate));
        if (!Kicked && Now - *StallSince > KickAfter && RunBase + RunWritten > Played && snd_pcm_state(Pcm) == SND_PCM_STATE_RUNNING) {
            Kicked = true;
            {
                std::lock_guard L(M);
                ++Counts.Underruns;
            }
            DropAndRewrite();
            return;
        }
        if (Now - *StallSince > StallTimeout) Lose(ALSAWAVERR_STALLED);
    }

    // Hands back, in order, every buffer taken off the queue.
    void PostAll(std::vector<WaveHdr*>& Done) {
        for (WaveHdr* H : Done) Notify(Notice::Done, H);
        Done.clear();
    }

    void TakeOff(const TEntry& E) {
        E.Hdr->dwFlags = (E.Hdr->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
        DoneList.push_back(E.Hdr);
    }

    bool PostDone() {
        std::lock_guard N(NotifyM);
        {
            std::lock_guard L(M);
            // A buffer with another after it is done once the device has
            // taken it: a sound server counts the sound it has taken but not
            // yet played (PipeWire a whole graph quantum, 21 ms) in its delay,
            // which can be more than a small ring holds beyond one buffer;
            // waiting for it to be heard would leave the server without
            // sound and the ring without a buffer to refill. The last one is
            // done once it has been heard.
            while (!Queue.empty() && (Queue.front().End <= Played ||
                                      (Queue.front().End <= Taken && Queue.size() > 1))) {
                TakeOff(Queue.front());
                Queue.pop_front();
            }
        }
        const bool Any = !DoneList.empty();
        PostAll(DoneList);
        return Any;
    }

    void ReturnAll() {
        std::lock_guard N(NotifyM);
        {
            std::lock_guard L(M);
            for (const TEntry& E : Queue) TakeOff(E);
            Queue.clear();
            QueueEnd = Played;
            RanDry = false;
        }
        PostAll(DoneList);
    }

    void Lose(MMRESULT Code) {
        if (Lost) return;
        Lost = true;
        if (!Setup.Soft) snd_pcm_drop(Pcm);
        {
            std::lock_guard L(M);
            Error = Code;
        }
        ReturnAll();
    }

    void DoReset(TClock::time_point Now) {
        if (!Lost) {
            UpdatePlayed(Now);
            if (!Lost && !Setup.Soft) {
                snd_pcm_drop(Pcm);
                const int E = snd_pcm_prepare(Pcm);
                if (E < 0) Lose(AlsaErrorCode(E));
            }
        }
        HwPaused = false;
        ClockRunning = false;
        DrySince.reset();
        NewRun();
        ClockBase = Played;
        ReturnAll();
    }

    void DoPause(TClock::time_point Now) {
        Paused = true;
        if (Lost) return;
        UpdatePlayed(Now);
        if (Lost) return;
        if (Setup.Soft) {
            ClockRunning = false;
            ClockBase = Played;
            return;
        }
        // Not started: it plays nothing as long as nothing more is written.
        if (snd_pcm_state(Pcm) != SND_PCM_STATE_RUNNING) return;
        if (Setup.CanPause && snd_pcm_pause(Pcm, 1) == 0) {
            HwPaused = true;
            return;
        }
        // No pause in this device: keep the unplayed rest and write it again.
        UpdatePlayed(Now);
        DropAndRewrite();
    }

    void DoRestart(TClock::time_point Now) {
        Paused = false;
        if (Lost) return;
        if (Setup.Soft) {
            if (Paced && Fed > Played) {
                ClockRunning = true;
                ClockStart = Now;
                ClockBase = Played;
            }
            return;
        }
        if (!HwPaused) return;
        HwPaused = false;
        if (snd_pcm_pause(Pcm, 0) == 0) return;
        DropAndRewrite();
    }

    void Sleep(TClock::time_point Now) {
        bool WantPcm = false;
        std::optional<TNanos> Timeout;
        auto Sooner = [&](TNanos T) {
            T = std::max(T, TNanos(0));
            if (!Timeout || T < *Timeout) Timeout = T;
        };
        if (!Lost && !Paused) {
            bool HaveEntry;
            uint64_t NextEnd = 0;
            bool Unfed;
            {
                std::lock_guard L(M);
                HaveEntry = !Queue.empty();
                if (HaveEntry) NextEnd = Queue.front().End;
                Unfed = QueueEnd > Fed;
            }
            if (RetryAt > Now) {
                Sooner(RetryAt - Now);
            } else if (Setup.Soft) {
                if (Paced && ClockRunning) {
                    if (HaveEntry && NextEnd > Played) Sooner(TimeOf(NextEnd - Played, Setup.Rate));
                    if (Fed > Played) Sooner(TimeOf(Fed - Played, Setup.Rate));
                    if (Unfed) {
                        const uint64_t Ahead = Fed - Played;
                        const uint64_t Low = Setup.BufferFrames - Setup.PeriodFrames;
                        Sooner(Ahead > Low ? TimeOf(Ahead - Low, Setup.Rate) : TNanos(0));
                    }
                }
            } else {
                WantPcm = Unfed;
                const uint64_t InDevice = RunBase + RunWritten;
                if (Unfed) Sooner(std::min<TNanos>(StallTimeout, 500ms));
                if (InDevice > Played) {
                    uint64_t Next = InDevice;
                    if (HaveEntry && NextEnd > Played) Next = std::min(Next, NextEnd);
                    Sooner(TimeOf(Next - Played, Setup.Rate) + 500us);
                    Sooner(std::min<TNanos>(StallTimeout, 500ms));
                }
                if (DrySince) Sooner(kTailGrace - (Now - *DrySince));
                if (TailSince) Sooner(kTailGrace - (Now - *TailSince));
                // in time to push a converter's tail out before its slave runs dry
                if (Setup.Converts && !Unfed && InDevice > Played + Setup.PeriodFrames)
                    Sooner(TimeOf(InDevice - Played - Setup.PeriodFrames, Setup.Rate));
            }
        }

        PollFds.resize(1);
        PollFds[0] = {WakeFd, POLLIN, 0};
        int PcmCount = 0;
        if (WantPcm && IdleWakes > kIdleWakesBeforeBackoff) {
            WantPcm = false;
            Sooner(kIdleBackoff);
        }
        if (WantPcm) {
            PcmCount = snd_pcm_poll_descriptors_count(Pcm);
            if (PcmCount > 0) {
                PollFds.resize(1 + static_cast<size_t>(PcmCount));
                PcmCount = snd_pcm_poll_descriptors(Pcm, PollFds.data() + 1,
                                                    static_cast<unsigned>(PcmCount));
            }
            if (PcmCount <= 0) {
                PcmCount = 0;
                PollFds.resize(1);
                Sooner(TimeOf(Setup.PeriodFrames, Setup.Rate));
            }
        }
        if (Timeout && IdleWakes > kIdleWakesBeforeBackoff) Timeout = std::max(*Timeout, kIdleBackoff);

        timespec Ts{};
        if (Timeout) {
            Ts.tv_sec = static_cast<time_t>(Timeout->count() / 1000000000);
            Ts.tv_nsec = static_cast<long>(Timeout->count() % 1000000000);
        }
        InPoll = true;
        const int R = ::ppoll(PollFds.data(), PollFds.size(), Timeout ? &Ts : nullptr, nullptr);
        Beat = TClock::now().time_since_epoch().count();
        InPoll = false;
        if (R <= 0) return;
        if (PollFds[0].revents & POLLIN) {
            uint64_t V;
            [[maybe_unused]] auto N = ::read(WakeFd, &V, sizeof V);
        }
        if (PcmCount > 0) {
            unsigned short Rev = 0;
            const int E = snd_pcm_poll_descriptors_revents(Pcm, PollFds.data() + 1,
                                                           static_cast<unsigned>(PcmCount), &Rev);
            if (E < 0)
                Lose(AlsaErrorCode(E));
            else if (Rev & (POLLERR | POLLNVAL))
                OnPollError(TClock::now());
        }
    }

    void OnPollError(TClock::time_point Now) {
        switch (snd_pcm_state(Pcm)) {
        case SND_PCM_STATE_XRUN: Recover(-EPIPE, Now); break;
        case SND_PCM_STATE_SUSPENDED: Recover(-ESTRPIPE, Now); break;
        case SND_PCM_STATE_DISCONNECTED: Lose(AlsaErrorCode(-ENODEV)); break;
        default: Lose(ALSAWAVERR_DEVICEFAILED); break;
        }
    }

    const std::string Name;
    snd_pcm_t* Pcm = nullptr;
    TSetup Setup;
    const TAlsaWaveOutOptions Options;
    const WaveFormatEx Format;
    const snd_pcm_format_t AlsaFormat;
    const unsigned FrameBytes;
    bool Fitted = false;
    const bool Paced;
    const size_t MaxRecoveries;
    const TNanos StallTimeout;
    const TNanos AnswerTimeout;
    int WakeFd = -1;
    snd_pcm_status_t* Status = nullptr;
    std::thread Worker;
    std::thread::id WorkerId;
    std::atomic<bool> Silent{false};
    std::atomic<bool> InPoll{false};
    std::atomic<int64_t> Beat{TClock::now().time_since_epoch().count()};
    // Held while notices of the worker's are on their way, so that once
    // GiveUp has it none is.
    std::mutex NotifyM;
    std::vector<uint8_t> Staging;
    std::vector<uint8_t> Silence;
    int Padded = 0;
    std::atomic<uint64_t> PlayedPub{0};
    std::atomic<bool> SoftPub{false};
    std::atomic<uint64_t> BufferPub{0}, PeriodPub{0};

    // Shared with the calling thread, under M. Header flags are changed only
    // under M too.
    std::mutex M;
    std::condition_variable Cv;
    std::deque<TEntry> Queue;  // written and not yet handed back
    std::map<WaveHdr*, uint32_t> Prepared;  // and their lengths then
    uint64_t QueueEnd = 0;     // where the next buffer written starts
    uint64_t CmdSeq = 0, AckSeq = 0, ResetSeq = 0;
    bool PauseReq = false;
    bool QuitReq = false;
    bool Closing = false;
    bool Exited = false;
    bool Opened = false;
    bool Abandoned = false;  // given up: the worker is on its own
    MMRESULT OpenResult = MMSYSERR_NOERROR;
    bool RanDry = false;  // it has played all it was given
    MMRESULT Error = MMSYSERR_NOERROR;
    TAlsaWaveOutCounters Counts;

    // The worker's own.
    uint64_t Played = 0;      // heard
    uint64_t Taken = 0;       // out of the device's buffer, at least Played
    uint64_t Fed = 0;         // handed to the device
    uint64_t RunBase = 0;     // where the device's current run began
    uint64_t RunWritten = 0;  // frames written in that run
    uint64_t ResetDone = 0;
    bool Paused = false;
    bool HwPaused = false;
    bool Lost = false;
    bool JustWrote = false;
    int TimelessHits = 0;
    int IdleWakes = 0;
    bool ClockRunning = false;
    TClock::time_point ClockStart{};
    uint64_t ClockBase = 0;
    TClock::time_point RetryAt{};
    std::optional<TClock::time_point> StallSince;
    bool Kicked = false;
    uint64_t StallPlayed = 0, StallFed = 0;
    std::optional<TClock::time_point> DrySince, TailSince;
    std::deque<TClock::time_point> Recoveries;  // those the writer did not cause
    // When the device will have played all it holds, as known at DryFrom.
    TClock::time_point DryAt{}, DryFrom{};
    std::vector<WaveHdr*> DoneList;
    std::vector<pollfd> PollFds;
};

std::string FirstLine(const std::string& S, size_t Line) {
    size_t Begin = 0;
    for (size_t I = 0; I < Line; ++I) {
        const size_t Nl = S.find('\n', Begin);
        if (Nl == std::string::npos) return {};
        Begin = Nl + 1;
    }
    return S.substr(Begin, S.find('\n', Begin) - Begin);
}

// A value that one of the definition's arguments fills in ("$SLAVE").
bool IsArgument(snd_config_t* Node) {
    const char* V = nullptr;
    return Node && snd_config_get_string(Node, &V) >= 0 && V && V[0] == '$';
}

snd_config_t* Child(snd_config_t* Node, const char* Key) {
    snd_config_t* C = nullptr;
    return Node && snd_config_search(Node, Key, &C) >= 0 ? C : nullptr;
}

// Whether the definition of pcm.Name, as written (arguments not filled in),
// is a wrapper: its slave is an argument, so it is meant to stand in front of
// a device that the caller names, and alone it plays to its argument's
// default ("plug:hw", no device on a desktop: the rate converters, speex,
// upmix, downmix); or it is ALSA's bridge to JACK or OSS, sound systems that
// a desktop's sound does not go through (OSS's /dev/dsp is gone from Linux).
bool IsWrapper(snd_config_t* Top, const std::string& Name) {
    snd_config_t* Pcm = Child(Child(Top, "pcm"), Name.c_str());
    if (!Pcm || snd_config_get_type(Pcm) != SND_CONFIG_TYPE_COMPOUND) return false;
    snd_config_t* Slave = Child(Pcm, "slave");
    if (IsArgument(Slave) || IsArgument(Child(Slave, "pcm")) || IsArgument(Child(Pcm, "slavepcm")))
        return true;
    const char* Type = nullptr;
    snd_config_t* T = Child(Pcm, "type");
    if (!T || snd_config_get_string(T, &Type) < 0 || !Type) return false;
    return std::string_view(Type) == "jack" || std::string_view(Type) == "oss";
}

// The CARD= argument of "prefix:CARD=x,DEV=y".
std::string CardOf(const std::string& Name) {
    const size_t P = Name.find("CARD=");
    if (P == std::string::npos) return {};
    const size_t B = P + 5;
    return Name.substr(B, Name.find(',', B) - B);
}

} // namespace

std::vector<TAlsaDevice> SelectAlsaPlaybackDevices(const std::vector<TAlsaHint>& Hints) {
    struct TPick {
        std::string Alsa, First, Second, Card;
        int Rank;  // for card entries: lower is preferred
    };
    std::vector<TPick> Picks;
    for (const TAlsaHint& H : Hints) {
        if (H.Name.empty() || H.IoId == "Input" || H.Name == "null") continue;
        if (H.Wrapper && H.Name != "default") continue;
        TPick P{H.Name, FirstLine(H.Desc, 0), FirstLine(H.Desc, 1), {}, 0};
        if (P.First.empty()) P.First = H.Name;
        const size_t Colon = H.Name.find(':');
        if (Colon == std::string::npos) {
            if (H.Name == "dmix" || H.Name == "dsnoop") continue;
            if (H.Name == "default")
                Picks.insert(Picks.begin(), P);
            else
                Picks.push_back(P);
            continue;
        }
        const std::string Prefix = H.Name.substr(0, Colon);
        if (Prefix == "sysdefault")
            P.Rank = 0;
        else if (Prefix == "plughw")
            P.Rank = 1;
        else if (Prefix == "default")
            P.Rank = 2;
        else
            continue;
        P.Card = CardOf(H.Name);
        if (P.Card.empty()) continue;
        auto Same = std::find_if(Picks.begin(), Picks.end(),
                                 [&](const TPick& Q) { return Q.Card == P.Card; });
        if (Same == Picks.end())
            Picks.push_back(P);
        else if (P.Rank < Same->Rank)
            *Same = P;
    }

    std::vector<TAlsaDevice> Out;
    auto Count = [&](const std::string& Name, auto Label) {
        return std::count_if(Picks.begin(), Picks.end(),
                             [&](const TPick& Q) { return Label(Q) == Name; });
    };
    auto ByFirst = [](const TPick& Q) { return Q.First; };
    auto BySecond = [](const TPick& Q) {
        return Q.Second.empty() ? Q.First + " (" + Q.Alsa + ")" : Q.First + " (" + Q.Second + ")";
    };
    for (const TPick& P : Picks) {
        std::string Name = P.First;
        if (Count(Name, ByFirst) > 1) {
            Name = BySecond(P);
            if (Count(Name, BySecond) > 1) Name = P.First + " (" + P.Alsa + ")";
        }
        Out.push_back({Name, P.Alsa});
    }
    return Out;
}

struct TAlsaWaveOut::TImpl {
    TAlsaWaveOutOptions Options;
    mutable std::mutex M;
    std::vector<TAlsaDevice> List;
    bool Listed = false;
    std::map<HWaveOut, std::shared_ptr<TDevice>> Devices;
    HWaveOut NextHandle = 1;
    TAlsaWaveOutCounters ClosedCounts;

    // Gives up every device whose worker is stuck in a call while nobody
    // waits on it: a sound server stopped while playing holds the worker in
    // its plugin, where the worker's own stall check never runs.
    std::thread Watchdog;
    std::mutex WatchM;
    std::condition_variable WatchCv;
    bool WatchStop = false;

    void Watch() {
        std::lock_guard L(WatchM);
        if (Watchdog.joinable() || WatchStop) return;
        try {
            Watchdog = std::thread([this] { RunWatchdog(); });
        } catch (const std::system_error&) {
        }
    }

    void RunWatchdog() {
        std::unique_lock L(WatchM);
        while (!WatchStop) {
            WatchCv.wait_for(L, 250ms);
            std::vector<std::shared_ptr<TDevice>> Open;
            {
                std::lock_guard G(M);
                for (const auto& [H, D] : Devices) Open.push_back(D);
            }
            const auto Now = TClock::now();
            for (const auto& D : Open)
                if (D->Stuck(Now)) D->GiveUp(ALSAWAVERR_STALLED);
        }
    }

    void StopWatching() {
        {
            std::lock_guard L(WatchM);
            WatchStop = true;
        }
        WatchCv.notify_all();
        if (Watchdog.joinable()) Watchdog.join();
    }

    void TakeListing() {
        ReloadAlsaConfiguration();
        std::vector<TAlsaHint> Hints;
        void** H = nullptr;
        if (snd_device_name_hint(-1, "pcm", &H) >= 0 && H) {
            auto Get = [](void* Hint, const char* Id) {
                char* V = snd_device_name_get_hint(Hint, Id);
                std::string S = V ? V : "";
                free(V);
                return S;
            };
            for (void** P = H; *P; ++P) Hints.push_back({Get(*P, "NAME"), Get(*P, "DESC"), Get(*P, "IOID")});
            snd_device_name_free_hint(H);
        }
        snd_config_t* Top = nullptr;
        if (snd_config_update_ref(&Top) >= 0 && Top) {
            for (TAlsaHint& Hint : Hints)
                if (Hint.Name.find(':') == std::string::npos) Hint.Wrapper = IsWrapper(Top, Hint.Name);
            // Unhinted, or its hint could not be made (the server that
            // defines it is not running yet): still the first entry.
            const bool Hinted = std::any_of(Hints.begin(), Hints.end(),
                                            [](const TAlsaHint& Hint) { return Hint.Name == "default"; });
            if (!Hinted && Child(Child(Top, "pcm"), "default")) Hints.insert(Hints.begin(), {"default", "", ""});
            snd_config_unref(Top);
        }
        List = SelectAlsaPlaybackDevices(Hints);
        Listed = true;
    }

    std::shared_ptr<TDevice> Find(HWaveOut H) const {
        std::lock_guard L(M);
        const auto It = Devices.find(H);
        return It == Devices.end() ? nullptr : It->second;
    }
};

TAlsaWaveOut::TAlsaWaveOut(TAlsaWaveOutOptions Options) : Impl(std::make_unique<TImpl>()) {
    Impl->Options = Options;
    SilenceAlsa();
}

TAlsaWaveOut::~TAlsaWaveOut() {
    Impl->StopWatching();
    std::map<HWaveOut, std::shared_ptr<TDevice>> Open;
    {
        std::lock_guard L(Impl->M);
        Open.swap(Impl->Devices);
    }
    for (auto& [H, D] : Open) D->Abandon();
}

uint32_t TAlsaWaveOut::GetNumDevs() {
    std::lock_guard L(Impl->M);
    Impl->TakeListing();
    return static_cast<uint32_t>(Impl->List.size());
}

MMRESULT TAlsaWaveOut::GetDevCaps(uint32_t Id, std::string& Name) {
    std::lock_guard L(Impl->M);
    if (!Impl->Listed) Impl->TakeListing();
    if (Id >= Impl->List.size()) return MMSYSERR_BADDEVICEID;
    Name = Impl->List[Id].Name;
    return MMSYSERR_NOERROR;
}

MMRESULT TAlsaWaveOut::GetAlsaName(uint32_t Id, std::string& Name) {
    if (Id == WAVE_MAPPER) {
        Name = "default";
        return MMSYSERR_NOERROR;
    }
    std::lock_guard L(Impl->M);
    if (!Impl->Listed) Impl->TakeListing();
    if (Id >= Impl->List.size()) return MMSYSERR_BADDEVICEID;
    Name = Impl->List[Id].AlsaName;
    return MMSYSERR_NOERROR;
}

MMRESULT TAlsaWaveOut::Open(HWaveOut* Handle, uint32_t Id, const WaveFormatEx& Format,
                            INoticeSink* Sink) {
    if (!Handle) return MMSYSERR_INVALPARAM;
    *Handle = kNoWaveOut;
    std::string Name;
    if (const MMRESULT R = GetAlsaName(Id, Name)) return R;
    snd_pcm_format_t Fmt;
    if (!AlsaFormatOf(Format, Fmt)) return WAVERR_BADFORMAT;

    TAlsaWaveOutOptions Options;
    HWaveOut H;
    {
        std::lock_guard L(Impl->M);
        Options = Impl->Options;
        H = Impl->NextHandle++;
        if (Impl->NextHandle == kNoWaveOut) Impl->NextHandle = 1;
    }
    std::shared_ptr<TDevice> Dev;
    try {
        Dev = std::make_shared<TDevice>(H, Sink, Name, Options, Format, Fmt);
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    }
    if (const MMRESULT R = Dev->Start(std::chrono::milliseconds(Options.OpenTimeoutMs))) return R;
    Impl->Watch();
    {
        std::lock_guard L(Impl->M);
        Impl->Devices[H] = Dev;
    }
    *Handle = H;
    if (Sink) Sink->PostNotice(Notice::Open, H, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT TAlsaWaveOut::PrepareHeader(HWaveOut H, WaveHdr* Hdr) {
    const auto D = Impl->Find(H);
    return D ? D->Prepare(Hdr) : MMSYSERR_INVALHANDLE;
}

MMRESULT TAlsaWaveOut::UnprepareHeader(HWaveOut H, WaveHdr* Hdr) {
    const auto D = Impl->Find(H);
    return D ? D->Unprepare(Hdr) : MMSYSERR_INVALHANDLE;
}

MMRESULT TAlsaWaveOut::Write(HWaveOut H, WaveHdr* Hdr) {
    const auto D = Impl->Find(H);
    return D ? D->Write(Hdr) : MMSYSERR_INVALHANDLE;
}

MMRESULT TAlsaWaveOut::Pause(HWaveOut H) {
    const auto D = Impl->Find(H);
    return D ? D->Command(TCommand::Pause) : MMSYSERR_INVALHANDLE;
}

MMRESULT TAlsaWaveOut::Restart(HWaveOut H) {
    const auto D = Impl->Find(H);
    return D ? D->Command(TCommand::Restart) : MMSYSERR_INVALHANDLE;
}

MMRESULT TAlsaWaveOut::Reset(HWaveOut H) {
    const auto D = Impl->Find(H);
    return D ? D->Command(TCommand::Reset) : MMSYSERR_INVALHANDLE;
}

MMRESULT TAlsaWaveOut::Close(HWaveOut H) {
    const auto D = Impl->Find(H);
    if (!D) return MMSYSERR_INVALHANDLE;
    if (const MMRESULT R = D->Close()) return R;
    {
        std::lock_guard L(Impl->M);
        Impl->Devices.erase(H);
        const TAlsaWaveOutCounters C = D->GetCounts();
        Impl->ClosedCounts.Underruns += C.Underruns;
        Impl->ClosedCounts.DriverUnderruns += C.DriverUnderruns;
    }
    if (D->Sink) D->Sink->PostNotice(Notice::Close, H, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT TAlsaWaveOut::GetPosition(HWaveOut H, uint32_t& Samples) {
    const auto D = Impl->Find(H);
    if (!D) return MMSYSERR_INVALHANDLE;
    Samples = static_cast<uint32_t>(D->PlayedFrames());
    return MMSYSERR_NOERROR;
}

MMRESULT TAlsaWaveOut::GetDeviceError(HWaveOut H, MMRESULT& Error) {
    const auto D = Impl->Find(H);
    if (!D) return MMSYSERR_INVALHANDLE;
    Error = D->LastError();
    return MMSYSERR_NOERROR;
}

MMRESULT TAlsaWaveOut::GetAlsaBuffer(HWaveOut H, uint64_t& Buffer, uint64_t& Period) {
    const auto D = Impl->Find(H);
    if (!D) return MMSYSERR_INVALHANDLE;
    D->Geometry(Buffer, Period);
    return MMSYSERR_NOERROR;
}

MMRESULT TAlsaWaveOut::IsSoftwareClocked(HWaveOut H, bool& Soft) {
    const auto D = Impl->Find(H);
    if (!D) return MMSYSERR_INVALHANDLE;
    Soft = D->IsSoft();
    return MMSYSERR_NOERROR;
}

std::string TAlsaWaveOut::GetErrorText(MMRESULT Code) {
    if (Code > ALSAERR_BASE && Code - ALSAERR_BASE <= 0x7FFFFFFFu)
        return snd_strerror(-static_cast<int>(Code - ALSAERR_BASE));
    switch (Code) {
    case ALSAWAVERR_DEVICEFAILED: return "The sound output device reported an error and stopped playing.";
    case ALSAWAVERR_UNSTABLE: return "The sound output device kept failing and was given up.";
    case ALSAWAVERR_STALLED: return "The sound output device stopped playing.";
    case ALSAWAVERR_NOTHREAD: return "The sound output could not start its worker thread.";
    case ALSAWAVERR_NOANSWER: return "The sound output device does not answer.";
    default: return StandardErrorText(Code);
    }
}

TAlsaWaveOutCounters TAlsaWaveOut::Counters() const {
    std::vector<std::shared_ptr<TDevice>> Open;
    TAlsaWaveOutCounters Sum;
    {
        std::lock_guard L(Impl->M);
        Sum = Impl->ClosedCounts;
        for (const auto& [H, D] : Impl->Devices) Open.push_back(D);
    }
    for (const auto& D : Open) {
        const TAlsaWaveOutCounters C = D->GetCounts();
        Sum.Underruns += C.Underruns;
        Sum.DriverUnderruns += C.DriverUnderruns;
    }
    return Sum;
}

MMRESULT TAlsaWaveOut::GetCounters(HWaveOut H, TAlsaWaveOutCounters& C) {
    const auto D = Impl->Find(H);
    if (!D) return MMSYSERR_INVALHANDLE;
    C = D->GetCounts();
    return MMSYSERR_NOERROR;
}

void TAlsaWaveOut::SetPaced(bool Paced) {
    std::lock_guard L(Impl->M);
    Impl->Options.Paced = Paced;
}

bool TAlsaWaveOut::Paced() const {
    std::lock_guard L(Impl->M);
    return Impl->Options.Paced;
}

} // namespace zelvo::wave
