#pragma once
// PulseAudio and PipeWire for the tests, as a desktop runs them: started
// headless by the user who runs the tests, each with a null sink as its only
// output, in a folder of its own (runtime dir, home, log), reached by ALSA's
// pulse plugin through PULSE_SERVER.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::wave::test {

class TSoundServer {
public:
    enum class TKind { PulseAudio, PipeWire };
    explicit TSoundServer(TKind Kind) : Kind(Kind) {}
    ~TSoundServer() { Stop(); }
    TSoundServer(const TSoundServer&) = delete;
    TSoundServer& operator=(const TSoundServer&) = delete;

    // False with the reason in Why() when the server cannot run here.
    bool Start();
    void Stop();
    const std::string& Why() const { return Reason; }
    const char* Name() const { return Kind == TKind::PulseAudio ? "PulseAudio" : "PipeWire"; }

    // Points this process's pulse clients (ALSA's pulse plugin) at the server.
    void Use() const;
    // The process that the pulse plugin talks to stops answering, and goes on.
    void Freeze() const;
    void Thaw() const;
    // Runs pactl against the server; its exit status.
    int Pactl(const std::vector<std::string>& Args) const;
    // Runs a client of the server (ALSA's default is the server there) with
    // its output in the file Log of Folder(); its exit status, or -1 when it
    // had to be killed after Limit.
    int Run(const std::vector<std::string>& Argv, const std::string& Log, int LimitMs) const;
    const std::filesystem::path& Folder() const { return Dir; }

    static constexpr const char* kSink = "zelvo_null";

private:
    pid_t Spawn(const std::vector<std::string>& Argv, const std::string& Log) const;
    std::vector<std::string> Environment() const;
    bool WaitUntilAnswering();
    std::string Argv0Of(pid_t Pid) const;

    const TKind Kind;
    std::filesystem::path Dir;
    std::vector<pid_t> Pids;  // in start order
    std::vector<std::string> Names;
    pid_t Answering = -1;     // the pulse protocol's server
    std::string Reason;
};

} // namespace zelvo::wave::test
