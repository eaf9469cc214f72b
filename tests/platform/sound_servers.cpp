/*
 * Starts a PulseAudio or PipeWire stack as child processes shut inside a fresh temporary folder,
 * and tears it down again. Start makes the folder and launches each daemon through Spawn, with the
 * environment that Environment builds. It records each pid and name in the parallel Pids and Names
 * vectors, then polls with pactl until the pulse protocol answers. Stop signals the pids in
 * reverse start order and deletes the folder. Run and Pactl start short-lived clients in the same
 * environment with a time bound. Freeze and Thaw stop and resume the process Start stored in
 * Answering, which is the last daemon it launched.
 */
#include "sound_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// The process's own environment, which Environment filters as the base for every child.
extern char** environ;

namespace zelvo::wave::test {
namespace {

using namespace std::chrono_literals;

// Returns the last 600 bytes of the log, or all of it when shorter, so a failure reason carries
// the server's final output without the whole file. A log that cannot be opened gives an empty
// string.
std::string Tail(const std::filesystem::path& Log) {
    std::ifstream In(Log);
    std::stringstream S;
    S << In.rdbuf();
    const std::string All = S.str();
    return All.size() > 600 ? All.substr(All.size() - 600) : All;
}

// Polls waitpid without blocking every 10 ms until Pid ends or Limit passes. A waitpid error
// counts as ended with Status -1, so a pid that was already reaped does not keep callers waiting.
// When it returns true for a live child, that child has also been reaped. With a zero Limit it
// amounts to a single check.
bool ExitedWithin(pid_t Pid, std::chrono::milliseconds Limit, int* Status = nullptr) {
    const auto Until = std::chrono::steady_clock::now() + Limit;
    for (;;) {
        int S = 0;
        const pid_t R = waitpid(Pid, &S, WNOHANG);
        if (R == Pid || R < 0) {
            if (Status) *Status = R == Pid ? S : -1;
            return true;
        }
        if (std::chrono::steady_clock::now() > Until) return false;
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace

std::vector<std::string> TSoundServer::Environment() const {
    // The servers and their tools find everything of theirs in Dir; nothing
    // of the user's session reaches them.
    const std::vector<std::string> Own = {
        "HOME=" + (Dir / "home").string(),
        "XDG_RUNTIME_DIR=" + (Dir / "run").string(),
        "XDG_CONFIG_HOME=" + (Dir / "home/.config").string(),
        "XDG_STATE_HOME=" + (Dir / "home/.local/state").string(),
        "XDG_DATA_HOME=" + (Dir / "home/.local/share").string(),
        "PULSE_SERVER=unix:" + (Dir / "run/pulse/native").string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (Dir / "run/bus").string(),
        "PIPEWIRE_RUNTIME_DIR=" + (Dir / "run").string(),
        "LANG=C",
    };
    // Copies the caller's environment except the display variables, PULSE_RUNTIME_PATH, LANG,
    // LC_ALL and every key that Own sets, then appends Own, so each of those keys appears once.
    // For example, HOME=x has key HOME, matches "HOME=" at the start of Own's first entry, and is
    // dropped in favour of Dir/home.
    std::vector<std::string> Env;
    for (char** E = environ; *E; ++E) {
        const std::string V = *E;
        // An entry without '=' keeps its whole text as key, since find gives npos and substr then
        // takes everything.
        const std::string Key = V.substr(0, V.find('='));
        // Dropping LC_ALL keeps it from overriding the LANG=C that Own appends.
        bool Replaced = Key == "DISPLAY" || Key == "WAYLAND_DISPLAY" || Key == "PULSE_RUNTIME_PATH" ||
                        Key == "LANG" || Key == "LC_ALL";
        for (const std::string& O : Own) Replaced = Replaced || O.compare(0, Key.size() + 1, Key + "=") == 0;
        if (!Replaced) Env.push_back(V);
    }
    Env.insert(Env.end(), Own.begin(), Own.end());
    return Env;
}

pid_t TSoundServer::Spawn(const std::vector<std::string>& Argv, const std::string& Log) const {
    // The char* arrays point into Argv and Env, which stay alive until posix_spawnp has returned.
    // Both arrays end with the null pointer that the spawn call requires.
    std::vector<char*> A;
    for (const std::string& S : Argv) A.push_back(const_cast<char*>(S.c_str()));
    A.push_back(nullptr);
    const std::vector<std::string> Env = Environment();
    std::vector<char*> E;
    for (const std::string& S : Env) E.push_back(const_cast<char*>(S.c_str()));
    E.push_back(nullptr);
    const std::string LogPath = (Dir / Log).string();

    posix_spawn_file_actions_t Fa;
    posix_spawn_file_actions_init(&Fa);
    // stdin reads /dev/null. stdout goes to Dir/Log, opened for appending so repeated runs under
    // one log name (pactl.log) pile up. stderr is a copy of stdout.
    posix_spawn_file_actions_addopen(&Fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Fa, 1, LogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&Fa, 1, 2);
    posix_spawnattr_t At;
    posix_spawnattr_init(&At);
    // Its own process group: a Ctrl+C meant for the tests reaches it through
    // Stop only, after the tests have let go of it.
    posix_spawnattr_setflags(&At, POSIX_SPAWN_SETPGROUP);
    // Group id 0 makes the child the leader of a new group numbered by its own pid.
    posix_spawnattr_setpgroup(&At, 0);
    pid_t Pid = -1;
    // Any spawn failure, such as a program that cannot be found, gives -1, which Launch turns into
    // its "cannot be started" reason.
    if (posix_spawnp(&Pid, A[0], &Fa, &At, A.data(), E.data()) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&Fa);
    posix_spawnattr_destroy(&At);
    return Pid;
}

// Returns the client's exit code, or -1 in three cases: it could not be spawned, it ended by a
// signal, or it ran past LimitMs. In the last case it is killed and reaped, so no zombie stays.
int TSoundServer::Run(const std::vector<std::string>& Argv, const std::string& Log, int LimitMs) const {
    const pid_t Pid = Spawn(Argv, Log);
    if (Pid < 0) return -1;
    int Status = 0;
    if (!ExitedWithin(Pid, std::chrono::milliseconds(LimitMs), &Status)) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Runs pactl with a 5 s bound. Its output goes to pactl.log in Dir, which Start quotes when the
// PipeWire null sink cannot be set up.
int TSoundServer::Pactl(const std::vector<std::string>& Args) const {
    std::vector<std::string> Argv = {"pactl"};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return Run(Argv, "pactl.log", 5000);
}

bool TSoundServer::WaitUntilAnswering() {
    // Generous: a loaded machine starts a server slowly.
    const auto Until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < Until) {
        // Each round first checks that no launched process has died, so a crashed server fails at
        // once under its own name instead of after 20 s. The check also reaps the process that
        // ended.
        for (const pid_t P : Pids) {
            if (ExitedWithin(P, 0ms)) {
                Reason = Argv0Of(P) + " ended at start";
                return false;
            }
        }
        // pactl info exiting 0 means the pulse protocol socket answers.
        if (Pactl({"info"}) == 0) return true;
        std::this_thread::sleep_for(50ms);
    }
    Reason = "no answer within 20 s";
    return false;
}

// Launch pushes to Pids and Names together, so one index maps a pid to the program name it was
// started as.
std::string TSoundServer::Argv0Of(pid_t Pid) const {
    for (size_t I = 0; I < Pids.size(); ++I)
        if (Pids[I] == Pid) return Names[I];
    return "a server process";
}

bool TSoundServer::Start() {
    // mkdtemp replaces the XXXXXX in place and creates the folder, which is why Templ is a mutable
    // string.
    std::string Templ = (std::filesystem::temp_directory_path() / "zelvo-server-XXXXXX").string();
    if (!mkdtemp(Templ.data())) {
        Reason = "no temporary folder";
        return false;
    }
    Dir = Templ;
    std::filesystem::create_directories(Dir / "run");
    // The runtime folder is made owner-only: replacing the permissions with owner_all leaves 0700.
    std::filesystem::permissions(Dir / "run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(Dir / "home/.config");
    // For the ALSA clients started here (the benchmark's aplay), as a user has it.
    std::ofstream(Dir / "home/.asoundrc") << "pcm.!default { type pulse }\n";

    // Launch records a started process. On failure it sets Reason and Start returns, leaving the
    // processes already started for Stop, which the destructor calls, to end.
    auto Launch = [&](std::vector<std::string> Argv) {
        const std::string Name = Argv[0];
        const pid_t P = Spawn(Argv, Name + ".log");
        if (P < 0) {
            Reason = Name + " cannot be started (is it installed?)";
            return false;
        }
        Pids.push_back(P);
        Names.push_back(Name);
        return true;
    };
    // PulseAudio gets its null sink, and its socket at Dir/run/pulse/native, through -L modules.
    // That is the path PULSE_SERVER names in Environment and in Use.
    if (Kind == TKind::PulseAudio) {
        // It warns when run by root, and runs.
        const std::string Sink = std::string("module-null-sink sink_name=") + kSink +
                                 " rate=48000 format=s16le channels=2";
        const std::string Native = "module-native-protocol-unix auth-anonymous=1 socket=" +
                                   (Dir / "run/pulse/native").string();
        std::filesystem::create_directories(Dir / "run/pulse");
        if (!Launch({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--system=no", "-L", Sink, "-L", Native}))
            return false;
        Answering = Pids.back();
    } else {
        // WirePlumber needs a session bus; a private one keeps the user's out.
        if (!Launch({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                     "--address=unix:path=" + (Dir / "run/bus").string()}))
            return false;
        // Waits up to 200 × 10 ms = 2 s for the bus socket before starting pipewire, and the same
        // for pipewire-0 before starting its clients. On timeout it goes on, and
        // WaitUntilAnswering or the log shows the failure.
        for (int I = 0; I < 200 && !std::filesystem::exists(Dir / "run/bus"); ++I)
            std::this_thread::sleep_for(10ms);
        if (!Launch({"pipewire"})) return false;
        for (int I = 0; I < 200 && !std::filesystem::exists(Dir / "run/pipewire-0"); ++I)
            std::this_thread::sleep_for(10ms);
        if (!Launch({"wireplumber"}) || !Launch({"pipewire-pulse"})) return false;
        // Answering is the pulse server: pipewire-pulse here and pulseaudio above, since each was
        // pushed last.
        Answering = Pids.back();
    }
    if (!WaitUntilAnswering()) {
        // Quotes the log of the last launched process, which is the one serving the pulse
        // protocol.
        Reason = std::string(Name()) + ": " + Reason + "\n" + Tail(Dir / (Names.back() + ".log"));
        return false;
    }
    // PipeWire's null sink is loaded through pactl only once the pulse protocol answers. It is
    // made the default sink so that ALSA's pulse device plays into it.
    if (Kind == TKind::PipeWire &&
        (Pactl({"load-module", "module-null-sink", std::string("sink_name=") + kSink,
                "rate=48000", "channels=2"}) != 0 ||
         Pactl({"set-default-sink", kSink}) != 0)) {
        Reason = "PipeWire: no null sink\n" + Tail(Dir / "pactl.log");
        return false;
    }
    return true;
}

void TSoundServer::Stop() {
    // Reverse start order ends clients before what they depend on: pipewire-pulse before pipewire,
    // and dbus last. SIGCONT comes first so a frozen server can act on SIGTERM; one that has not
    // exited after 5 s is killed and reaped.
    for (auto I = Pids.rbegin(); I != Pids.rend(); ++I) {
        kill(*I, SIGCONT);
        kill(*I, SIGTERM);
        if (!ExitedWithin(*I, 5000ms)) {
            kill(*I, SIGKILL);
            waitpid(*I, nullptr, 0);
        }
    }
    // Clearing makes a second Stop, such as the destructor's after an explicit one, do nothing.
    Pids.clear();
    Names.clear();
    if (!Dir.empty()) {
        std::error_code Ec;
        // The error_code overload keeps a failed removal from throwing.
        std::filesystem::remove_all(Dir, Ec);
        Dir.clear();
    }
}

// Overwrites PULSE_SERVER in this process, so pulse clients set up in it afterwards reach this
// server.
void TSoundServer::Use() const { setenv("PULSE_SERVER", ("unix:" + (Dir / "run/pulse/native").string()).c_str(), 1); }

// SIGSTOP leaves the server's socket open but unanswered; Thaw resumes it.
void TSoundServer::Freeze() const { kill(Answering, SIGSTOP); }
void TSoundServer::Thaw() const { kill(Answering, SIGCONT); }

} // namespace zelvo::wave::test
