// Every kind of target through each of the three writers of the user's files
// (WAV export, preset save, settings store): the outcome and its message, what
// the target is afterwards, the links still links, and nothing else left in
// the folder.
#include <QFile>
#include <QString>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/preset_file.h"
#include "files/file_replacement.h"
#include "files_fixture.h"
#include "platform/registry.h"
#include "victim.h"

namespace zelvo::test {
namespace {

// A reader that keeps a FIFO open and collects whatever writers send.
class TFifoReader {
public:
    // The non-blocking open returns at once even with no writer; if it fails, FFd is -1 and Drain
    // reads nothing.
    explicit TFifoReader(const fs::path& Fifo) : TFifoReader(::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    // takes the read end Fd, which does not block
    explicit TFifoReader(int Fd) : FFd(Fd) {
        // The loop keeps draining while bytes arrive, and after FStop is set it still runs until a
        // drain comes back empty, so data written just before the stop is kept.
        FThread = std::thread([this] {
            while (Drain() || !FStop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~TFifoReader() { Stop(); }
    // Stop joins the thread, then drains once more for bytes that came after the thread's last
    // empty read, and closes the end. A second call, such as the one from the destructor, only
    // returns FGot again.
    std::string Stop() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        Drain();
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        return FGot;
    }

private:
    // Drain reads until read returns 0 (no writer is left) or -1 (EAGAIN on an empty pipe), and
    // reports whether anything came.
    bool Drain() {
        char Buf[65536];
        bool Any = false;
        for (ssize_t N; FFd >= 0 && (N = ::read(FFd, Buf, sizeof Buf)) > 0; Any = true)
            FGot.append(Buf, static_cast<size_t>(N));
        return Any;
    }
    int FFd = -1;
    std::atomic<bool> FStop{false};
    std::string FGot;
    std::thread FThread;
};

// Written is success; Refused leaves an existing target untouched; WriteFails covers full devices,
// lost readers and stalls.
enum class TResult { Written, Refused, WriteFails };

// One of the three writers. FileName is the target's name, Old is what an existing target holds,
// and New is what it must hold after a successful write.
struct TWriter {
    const char* Name;
    const char* FileName;
    std::string Old, New;
    // "" when the write succeeded, else the failure as the writer reports it
    std::function<std::string(const fs::path& Target)> Write;
    // Failure builds the expected message; the Wave and Settings writers ignore all three
    // arguments.
    std::function<std::string(const fs::path& Target, TResult Result, int Errno)> Failure;
};

// Renders the prepared bank into Target and maps the host's outcome to "" or "eoFailed".
std::string RenderWave(const fs::path& Target) {
    TSynth S;
    PrepareVictimBank(S, "0.05");
    TSilentHost Host;
    WriteWaveData(S, Target.string(), Host);
    return Host.Outcome == TExportOutcome::eoCompleted ? "" : "eoFailed";
}

// The reference is rendered into a fresh mkdtemp folder, which fills in the XXXXXX in place. If
// mkdtemp fails, the result is empty, which the ASSERT at 886 catches.
std::string ReferenceWave() {
    std::string Folder = (fs::temp_directory_path() / "zelvo-reference-XXXXXX").string();
    if (!::mkdtemp(Folder.data()))
        return {};
    RenderWave(fs::path(Folder) / "reference.wav");
    std::string Bytes = ReadAll(fs::path(Folder) / "reference.wav");
    fs::remove_all(Folder);
    return Bytes;
}

// The image of a value-initialised bank; it serves both as the bytes written and as the bytes
// expected.
std::string PresetImage() {
    const std::vector<uint8_t> Image = PresetFileImage(TMemoryBank{});
    return std::string(Image.begin(), Image.end());
}

// The table is built once, on the first call, and that call also renders the reference wave.
const std::vector<TWriter>& Writers() {
    static const std::vector<TWriter> W = {
        {"Wave", "tone.wav", "old wave", ReferenceWave(), RenderWave,
         [](const fs::path&, TResult, int) -> std::string { return "eoFailed"; }},
        {"Preset", "tones.zvo", "old preset", PresetImage(),
         [](const fs::path& Target) -> std::string {
             try {
                 const std::string Image = PresetImage();
                 WriteWholeFile(QFile::decodeName(Target.c_str()), std::vector<uint8_t>(Image.begin(), Image.end()));
             } catch (const EFileError& E) {
                 // EFileError's what() is the message the user would see.
                 return E.what();
             }
             return "";
         },
         [](const fs::path& Target, TResult R, int Errno) -> std::string {
             // A failed write gives a fixed text whatever the errno; a refusal quotes the path and
             // strerror, e.g. "Cannot create file \"…/tones.zvo\". Permission denied".
             if (R == TResult::WriteFails)
                 return "Stream write error";
             return "Cannot create file \"" + Target.string() + "\". " + std::strerror(Errno);
         }},
        {"Settings", "Zelvo.ini", "[Software\\Quorvin\\Zelvo]\nFs=1\n", "[Software\\Quorvin\\Zelvo]\nFs=5\n",
         [](const fs::path& Target) -> std::string {
             // The store picks its own file inside this folder, which must be the Zelvo.ini named
             // in this writer.
             TRegistry::SetStorageFolder(QFile::decodeName(Target.parent_path().c_str()));
             TRegistry Reg;
             Reg.OpenKey(QString::fromLatin1(kSettingsKey), true);  // there already, or made by this write
             try {
                 // WriteInteger reports failure by throwing ERegistryException.
                 Reg.WriteInteger(QStringLiteral("Fs"), 5);
             } catch (const ERegistryException& E) {
                 return E.what();
             }
             return "";
         },
         [](const fs::path&, TResult, int) -> std::string { return "Failed to set data for 'Fs'"; }},
    };
    return W;
}

constexpr int kAnyMode = -1;  // not checked
// The two markers are negative, so they never clash with real permission bits.
constexpr int kNewMode = -2;  // a new file's: 0666 less the umask

struct TCase {
    const char* Name;
    // Makes the target for a writer, its old content where there is a file;
    // returns the path the writer is given, or sets Skip.
    std::function<fs::path(const fs::path& Dir, const TWriter& W, std::string& Skip)> Make;
    TResult Result;
    int Errno;               // what a refusal reports
    const char* Final;       // the file finally named, below the folder; "@" is the writer's name
    mode_t Kind;             // its S_IFMT afterwards
    int Mode;                // its permission bits afterwards
    std::vector<std::string> Entries;  // everything in the folder afterwards
    std::vector<std::string> Links;    // entries that stay links
};

// Replaces every '@' with the writer's file name, e.g. "ro/@" becomes "ro/tones.zvo".
std::string Named(std::string Pattern, const TWriter& W) {
    for (size_t At; (At = Pattern.find('@')) != std::string::npos;)
        Pattern.replace(At, 1, W.FileName);
    return Pattern;
}

// A device node made with mknod, where the test may make and open one.
fs::path MakeDevice(const fs::path& At, dev_t Device, std::string& Skip) {
    // Making a character device node needs privilege; without it the case is skipped.
    if (::mknod(At.c_str(), S_IFCHR | 0600, Device) != 0) {
        Skip = std::string("mknod is not allowed here: ") + std::strerror(errno);
        return At;
    }
    const int Fd = ::open(At.c_str(), O_WRONLY | O_CLOEXEC);
    if (Fd < 0)
        Skip = std::string("the device node cannot be opened (a nodev mount?): ") + std::strerror(errno);
    else
        ::close(Fd);
    return At;
}

const std::vector<TCase>& Cases() {
    using F = std::string;
    static const std::vector<TCase> C = {
        {"NewFile", [](const fs::path& D, const TWriter& W, F&) { return D / W.FileName; },
         TResult::Written, 0, "@", S_IFREG, kNewMode, {"@"}, {}},
        {"ExistingFile0640",
         [](const fs::path& D, const TWriter& W, F&) {
             // The target's 0640 mode must survive the replacement.
             WriteAll(D / W.FileName, W.Old, 0640);
             return D / W.FileName;
         },
         TResult::Written, 0, "@", S_IFREG, 0640, {"@"}, {}},
        {"AnotherOwnersFile",
         [](const fs::path& D, const TWriter& W, F& Skip) {
             WriteAll(D / W.FileName, W.Old, 0640);
             // chown to uid and gid 4321 works only as root.
             if (::chown((D / W.FileName).c_str(), 4321, 4321) != 0)
                 Skip = "only root can give a file to another owner";
             return D / W.FileName;
         },
         TResult::Written, 0, "@", S_IFREG, 0640, {"@"}, {}},
        {"LinkToAFile",
         [](const fs::path& D, const TWriter& W, F&) {
             fs::create_directory(D / "elsewhere");
             WriteAll(D / "elsewhere" / "real", W.Old, 0600);
             // The link text is relative, so it resolves from D.
             fs::create_symlink("elsewhere/real", D / W.FileName);
             return D / W.FileName;
         },
         TResult::Written, 0, "elsewhere/real", S_IFREG, 0600, {"@", "elsewhere", "elsewhere/real"}, {"@"}},
        {"ChainOfTwoLinks",
         [](const fs::path& D, const TWriter& W, F&) {
             fs::create_directory(D / "elsewhere");
             WriteAll(D / "elsewhere" / "real", W.Old, 0600);
             // The first hop is absolute and the name's link is relative; the write goes through
             // both, and both stay links.
             fs::create_symlink(D / "elsewhere" / "real", D / "hop");
             fs::create_symlink("hop", D / W.FileName);
             return D / W.FileName;
         },
         TResult::Written, 0, "elsewhere/real", S_IFREG, 0600, {"@", "hop", "elsewhere", "elsewhere/real"},
         {"@", "hop"}},
        {"DanglingLinkGetsItsFile",
         [](const fs::path& D, const TWriter& W, F&) {
             fs::create_directory(D / "elsewhere");
             // The link's destination does not exist yet, but its folder does; the writer creates
             // the file there with a new file's mode.
             fs::create_symlink("elsewhere/real", D / W.FileName);
             return D / W.FileName;
         },
         TResult::Written, 0, "elsewhere/real", S_IFREG, kNewMode, {"@", "elsewhere", "elsewhere/real"}, {"@"}},
        // only the kernel's own links to pipes are read as no path
        {"DanglingLinkThatReadsLikeAPipe",
         [](const fs::path& D, const TWriter& W, F&) {
             // "pipe:[1]" is only a relative name here, so a regular file of that name appears in
             // D.
             fs::create_symlink("pipe:[1]", D / W.FileName);
             return D / W.FileName;
         },
         TResult::Written, 0, "pipe:[1]", S_IFREG, kNewMode, {"@", "pipe:[1]"}, {"@"}},
        // judged by the owner's write bit, so root is refused as well
        {"ReadOnlyFile",
         [](const fs::path& D, const TWriter& W, F&) {
             WriteAll(D / W.FileName, W.Old, 0444);
             return D / W.FileName;
         },
         TResult::Refused, EACCES, "@", S_IFREG, 0444, {"@"}, {}},
        {"ReadOnlyFolder",
         [](const fs::path& D, const TWriter& W, F&) {
             fs::create_directory(D / "ro");
             WriteAll(D / "ro" / W.FileName, W.Old, 0644);
             // In a 0555 folder no entry can be created, so the write is refused although the file
             // itself is 0644.
             EXPECT_EQ(::chmod((D / "ro").c_str(), 0555), 0);
             return D / "ro" / W.FileName;
         },
         TResult::Refused, EACCES, "ro/@", S_IFREG, 0644, {"ro", "ro/@"}, {}},
        {"Directory",
         [](const fs::path& D, const TWriter& W, F&) {
             // A directory is refused with EISDIR; its mode is not checked.
             fs::create_directory(D / W.FileName);
             return D / W.FileName;
         },
         TResult::Refused, EISDIR, "@", S_IFDIR, kAnyMode, {"@"}, {}},
        {"NullDevice",
         [](const fs::path& D, const TWriter& W, F& Skip) { return MakeDevice(D / W.FileName, makedev(1, 3), Skip); },
         TResult::Written, 0, "@", S_IFCHR, 0600, {"@"}, {}},
        {"FullDevice",
         [](const fs::path& D, const TWriter& W, F& Skip) { return MakeDevice(D / W.FileName, makedev(1, 7), Skip); },
         TResult::WriteFails, ENOSPC, "@", S_IFCHR, 0600, {"@"}, {}},
        {"FifoWithAReader",
         [](const fs::path& D, const TWriter& W, F&) {
             // The reader is attached at 893, before the write.
             EXPECT_EQ(::mkfifo((D / W.FileName).c_str(), 0644), 0);
             return D / W.FileName;
         },
         TResult::Written, 0, "@", S_IFIFO, 0644, {"@"}, {}},
        {"FifoWithoutAReader",
         [](const fs::path& D, const TWriter& W, F&) {
             // ENXIO is what opening a FIFO for writing without blocking gives when it has no
             // reader.
             EXPECT_EQ(::mkfifo((D / W.FileName).c_str(), 0644), 0);
             return D / W.FileName;
         },
         TResult::Refused, ENXIO, "@", S_IFIFO, 0644, {"@"}, {}},
    };
    return C;
}

// The parameter is (case index, writer index).
class TTargetKinds : public TFilesFixture, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {
protected:
    void TearDown() override {
        // Resetting the folder keeps the Settings writer's redirection from reaching later tests.
        TRegistry::SetStorageFolder(QString());
        TFilesFixture::TearDown();
    }
};

TEST_P(TTargetKinds, Write) {
    const TCase& C = Cases()[std::get<0>(GetParam())];
    const TWriter& W = Writers()[std::get<1>(GetParam())];
    // An empty New means the reference wave failed to render.
    ASSERT_FALSE(W.New.empty());
    std::string Skip;
    const fs::path Target = C.Make(Dir, W, Skip);
    if (!Skip.empty())
        GTEST_SKIP() << Skip;
    // Final is where the content must end up: the link's destination for links, otherwise the name
    // itself.
    const fs::path Final = Dir / Named(C.Final, W);
    std::unique_ptr<TFifoReader> Reader;
    // The reader must hold the FIFO open before the write starts, or the case would meet no
    // reader.
    if (std::string(C.Name) == "FifoWithAReader")
        Reader = std::make_unique<TFifoReader>(Final);
    // Link texts are recorded beforehand, so the test checks both that each stays a link and that
    // its text is unchanged.
    std::vector<std::string> LinkTexts;
    for (const std::string& L : C.Links)
        LinkTexts.push_back(fs::read_symlink(Dir / Named(L, W)).string());

    const std::string Message = W.Write(Target);

    EXPECT_EQ(Message, C.Result == TResult::Written ? "" : W.Failure(Target, C.Result, C.Errno));
    struct stat St;
    // lstat does not follow a link, so a link left at Final would show up as a link.
    ASSERT_EQ(::lstat(Final.c_str(), &St), 0) << Final;
    EXPECT_EQ(St.st_mode & S_IFMT, C.Kind);
    if (C.Mode != kAnyMode) {
        // kNewMode is compared with DefaultMode(), e.g. 0644 under umask 022.
        EXPECT_EQ(St.st_mode & 07777, C.Mode == kNewMode ? DefaultMode() : static_cast<mode_t>(C.Mode));
    }
    if (std::string(C.Name) == "AnotherOwnersFile") {
        EXPECT_EQ(St.st_uid, 4321u) << "the owner is kept";
        EXPECT_EQ(St.st_gid, 4321u) << "the group is kept";
    }
    if (Reader) {
        // Only the tail of what the reader got must equal New; extra leading bytes are accepted.
        const std::string Got = Reader->Stop();
        EXPECT_TRUE(Got.size() >= W.New.size() && Got.compare(Got.size() - W.New.size(), W.New.size(), W.New) == 0)
            << "the reader got " << Got.size() << " bytes";
    } else if (C.Kind == S_IFREG) {
        // A regular target holds New after success and its old content after a refusal or a
        // failure.
        EXPECT_EQ(ReadAll(Final), C.Result == TResult::Written ? W.New : W.Old);
    }
    for (size_t I = 0; I < C.Links.size(); ++I) {
        const fs::path Link = Dir / Named(C.Links[I], W);
        EXPECT_TRUE(fs::is_symlink(Link)) << Link;
        EXPECT_EQ(fs::read_symlink(Link).string(), LinkTexts[I]) << Link;
    }
    std::set<std::string> Expected;
    for (const std::string& E : C.Entries)
        Expected.insert(Named(E, W));
    // Entries are compared exactly, so any leftover temporary fails the test.
    EXPECT_EQ(Entries(), Expected) << "nothing else in the folder";
}

// Each of the 14 cases is run against each of the 3 writers, giving 42 tests named like
// "NullDevice_Preset".
INSTANTIATE_TEST_SUITE_P(Table, TTargetKinds,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()),
                                            ::testing::Range<size_t>(0, Writers().size())),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& I) {
                             return std::string(Cases()[std::get<0>(I.param)].Name) + "_" +
                                    Writers()[std::get<1>(I.param)].Name;
                         });

// The target is a link to one of the program's own descriptors (/dev/stdout,
// /dev/fd/N), as a shell sets up "> /dev/stdout | other-program". A pipe or a
// socket behind it is written in place; a regular file behind it is replaced
// by its path, as any linked file is; a deleted one has no path and is refused,
// with nothing made under the name it had.
enum class TFdKind { PipeAsStdout, PipeAsDevFd, SocketAsDevFd, FileAsStdout, DeletedFileAsDevFd, End };
const char* FdKindName(size_t K) {
    static const char* const Names[] = {"PipeAsStdout", "PipeAsDevFd", "SocketAsDevFd", "FileAsStdout",
                                        "DeletedFileAsDevFd"};
    // K must be below End; Names lists the five kinds in enum order.
    return Names[K];
}

class TFdTarget : public TFilesFixture, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {
protected:
    void TearDown() override {
        if (FSavedStdout >= 0)
            RestoreStdout();
        TRegistry::SetStorageFolder(QString());
        TFilesFixture::TearDown();
    }
    // Fd becomes the program's standard output until RestoreStdout.
    void UseAsStdout(int Fd) {
        // The saved duplicate of fd 1 lets RestoreStdout bring the real output back; after dup2,
        // Fd itself is no longer needed.
        FSavedStdout = ::dup(1);
        ASSERT_GE(FSavedStdout, 0);
        ASSERT_EQ(::dup2(Fd, 1), 1);
        ::close(Fd);
    }
    // Restoring closes the only remaining write end in the pipe-as-stdout case, so the reader then
    // sees end of file.
    void RestoreStdout() {
        ::dup2(FSavedStdout, 1);
        ::close(FSavedStdout);
        FSavedStdout = -1;
    }
    int FSavedStdout = -1;
};

TEST_P(TFdTarget, Write) {
    const auto Kind = static_cast<TFdKind>(std::get<0>(GetParam()));
    const TWriter& W = Writers()[std::get<1>(GetParam())];
    int Ends[2];
    if (Kind == TFdKind::SocketAsDevFd) {
        // The socket's Ends[0] can go to TFifoReader, since that class only uses read.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, Ends), 0);
    } else if (Kind == TFdKind::PipeAsStdout || Kind == TFdKind::PipeAsDevFd) {
        ASSERT_EQ(::pipe2(Ends, O_NONBLOCK | O_CLOEXEC), 0);
    }
    std::unique_ptr<TFifoReader> Reader;
    std::string LinkText;
    int Kept = -1;
    if (Kind == TFdKind::FileAsStdout) {
        WriteAll(Dir / "out", W.Old, 0640);
        // Opened with O_APPEND as a shell's redirection would be; the file behind /dev/stdout must
        // be replaced by its path with its 0640 mode.
        const int Fd = ::open((Dir / "out").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(Fd, 0);
        UseAsStdout(Fd);
        LinkText = "/dev/stdout";
    } else if (Kind == TFdKind::DeletedFileAsDevFd) {
        WriteAll(Dir / "gone", W.Old, 0640);
        // Kept keeps the file alive after its name is removed, so /dev/fd/N leads to a deleted
        // file.
        Kept = ::open((Dir / "gone").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(Kept, 0);
        fs::remove(Dir / "gone");
        LinkText = "/dev/fd/" + std::to_string(Kept);
    } else {
        Reader = std::make_unique<TFifoReader>(Ends[0]);
        if (Kind == TFdKind::PipeAsStdout) {
            UseAsStdout(Ends[1]);
            LinkText = "/dev/stdout";
        } else {
            Kept = Ends[1];
            LinkText = "/dev/fd/" + std::to_string(Kept);
        }
    }
    const fs::path Target = Dir / W.FileName;
    fs::create_symlink(LinkText, Target);

    const std::string Message = W.Write(Target);

    // Standard output is restored before the checks, so test output goes to the real stdout again.
    if (FSavedStdout >= 0)
        RestoreStdout();
    // Kept stays open until after the write, since /dev/fd/N resolves only while it is open.
    if (Kept >= 0)
        ::close(Kept);
    if (Kind == TFdKind::DeletedFileAsDevFd) {
        // The deleted file is refused with ENOENT, and nothing but the link is in the folder.
        EXPECT_EQ(Message, W.Failure(Target, TResult::Refused, ENOENT));
        EXPECT_EQ(Entries(), std::set<std::string>{W.FileName});
    } else if (Reader) {
        EXPECT_EQ(Message, "");
        const std::string Got = Reader->Stop();
        EXPECT_TRUE(Got.size() >= W.New.size() && Got.compare(Got.size() - W.New.size(), W.New.size(), W.New) == 0)
            << "the reader got " << Got.size() << " bytes";
        EXPECT_EQ(Entries(), std::set<std::string>{W.FileName});
    } else {
        EXPECT_EQ(Message, "");
        EXPECT_EQ(ReadAll(Dir / "out"), W.New);
        struct stat St;
        ASSERT_EQ(::stat((Dir / "out").c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 07777, 0640u);
        EXPECT_EQ(Entries(), (std::set<std::string>{W.FileName, "out"}));
    }
    // In every kind the link itself keeps its text.
    EXPECT_EQ(fs::read_symlink(Target).string(), LinkText);
}

// The 5 kinds are run against each of the 3 writers, 15 tests in all.
INSTANTIATE_TEST_SUITE_P(Kinds, TFdTarget,
                         ::testing::Combine(::testing::Range<size_t>(0, static_cast<size_t>(TFdKind::End)),
                                            ::testing::Range<size_t>(0, Writers().size())),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& I) {
                             return std::string(FdKindName(std::get<0>(I.param))) + "_" +
                                    Writers()[std::get<1>(I.param)].Name;
                         });

// A FIFO whose reader goes away or stops reading, through each writer.
// Parameter: (how the reader goes, the writer).
template <class TParam>
class TPipeFixture : public TFilesFixture, public ::testing::WithParamInterface<TParam> {
protected:
    // The hook is reset because the kClosesAtOpen hook holds a reference to a local of the test.
    void TearDown() override {
        TFileReplacement::SetTestHook(nullptr);
        TRegistry::SetStorageFolder(QString());
        TFilesFixture::TearDown();
    }
    fs::path MakeFifo(const TWriter& W) {
        const fs::path Fifo = Dir / W.FileName;
        EXPECT_EQ(::mkfifo(Fifo.c_str(), 0644), 0);
        return Fifo;
    }
};
using TClosingReader = TPipeFixture<std::tuple<size_t, size_t>>;
using TStalledReader = TPipeFixture<size_t>;

// sigpending shows only signals that were raised while blocked; an unblocked SIGPIPE would end the
// program instead.
bool SigpipePending() {
    sigset_t Pending;
    sigpending(&Pending);
    return sigismember(&Pending, SIGPIPE);
}

// Parameter 0: how the reader goes. SIGPIPE keeps its default action here, so
// a signal that got through would end the test program.
enum TReaderEnd { kClosesAtOpen, kClosesAtOpenWithSigpipePending, kClosesAfter1000Bytes, kReaderEnds };
// Names has three entries; kReaderEnds is only the count.
const char* ReaderEndName(size_t End) {
    static const char* const Names[] = {"ClosesAtOpen", "ClosesAtOpenWithSigpipePending", "ClosesAfter1000Bytes"};
    return Names[End];
}

TEST_P(TClosingReader, RaisesNoSignalAndTheWriteFails) {
    const auto End = static_cast<TReaderEnd>(std::get<0>(GetParam()));
    const TWriter& W = Writers()[std::get<1>(GetParam())];
    const fs::path Fifo = MakeFifo(W);
    // The reader is opened first and without blocking, so the writer's open finds a reader.
    int Reader = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Reader, 0);
    std::thread Slow;
    if (End == kClosesAfter1000Bytes) {
        // The slow reader takes exactly 1000 bytes and then closes its end while the export is
        // still writing.
        Slow = std::thread([Reader] {
            char Buf[1000];
            for (size_t Got = 0; Got < sizeof Buf;) {
                const ssize_t N = ::read(Reader, Buf, sizeof Buf - Got);
                if (N > 0)
                    Got += static_cast<size_t>(N);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::close(Reader);
        });
    } else {
        // The hook closes the read end right after the writer opens the FIFO in place, so the
        // first write finds no reader.
        TFileReplacement::SetTestHook([&Reader](TFileReplacement::TStep Step, int) {
            if (Step == TFileReplacement::TStep::InPlaceOpened && Reader >= 0) {
                ::close(Reader);
                Reader = -1;
            }
        });
    }
    sigset_t Pipe, Old;
    sigemptyset(&Pipe);
    sigaddset(&Pipe, SIGPIPE);
    // SIGPIPE is blocked and raised, so one is already pending before the write; the check at 1125
    // still expects none pending afterwards.
    if (End == kClosesAtOpenWithSigpipePending) {
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &Pipe, &Old), 0);
        ASSERT_EQ(::raise(SIGPIPE), 0);
        ASSERT_TRUE(SigpipePending());
    }

    std::string Message;
    if (End == kClosesAfter1000Bytes) {
        // longer than the pipe holds, so the writer meets the reader's end
        TSynth S;
        PrepareVictimBank(S, "2");
        TSilentHost Host;
        WriteWaveData(S, Fifo.string(), Host);
        Message = Host.Outcome == TExportOutcome::eoCompleted ? "" : "eoFailed";
    } else {
        Message = W.Write(Fifo);
    }

    EXPECT_FALSE(SigpipePending());
    // The old mask is restored only after the check, since unblocking a pending SIGPIPE would
    // deliver it.
    if (End == kClosesAtOpenWithSigpipePending)
        pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    if (Slow.joinable())
        Slow.join();
    // Every writer must report a failed write with EPIPE; Wave's message is "eoFailed" whatever
    // the errno.
    EXPECT_EQ(Message, W.Failure(Fifo, TResult::WriteFails, EPIPE));
    // The FIFO stays a FIFO and is not replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(Fifo));
    EXPECT_EQ(Entries(), std::set<std::string>{W.FileName});
}

// A host that cancels a while after the target stopped taking data.
struct TCancellingHost : TSilentHost {
    // Each wait is counted, and a cancel is reported from the tenth wait on.
    void WaitForTarget() override { ++Waits; }
    bool CancelRequested() override { return Waits >= 10; }
    int Waits = 0;
};

TEST_P(TStalledReader, HoldsNoWriterUp) {
    const TWriter& W = Writers()[GetParam()];
    const fs::path Fifo = MakeFifo(W);
    // The reader is opened but never read from until the end of the test.
    const int Reader = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Reader, 0);
    // the pipe is full before the writer starts: the reader never reads
    const int Filler = ::open(Fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Filler, 0);
    const std::string Chunk(4096, 'f');
    size_t Filled = 0;
    // Filling stops when a non-blocking write fails; Filled is what the pipe holds, e.g. 65536
    // bytes with Linux's default size.
    for (ssize_t N; (N = ::write(Filler, Chunk.data(), Chunk.size())) > 0;)
        Filled += static_cast<size_t>(N);
    ::close(Filler);

    const auto Start = std::chrono::steady_clock::now();
    std::string Message;
    TCancellingHost Host;
    if (std::string(W.Name) == "Wave") {
        TSynth S;
        PrepareVictimBank(S, "0.05");
        WriteWaveData(S, Fifo.string(), Host);
        EXPECT_EQ(Host.Outcome, TExportOutcome::eoCancelled);
        // Exactly 10 waits show that the cancel ends the export with no further wait.
        EXPECT_EQ(Host.Waits, 10) << "the cancel ends the wait at once";
    } else {
        Message = W.Write(Fifo);
        // The other writers give up with ETIMEDOUT once the stall lasts kStallSeconds.
        EXPECT_EQ(Message, W.Failure(Fifo, TResult::WriteFails, ETIMEDOUT));
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    if (std::string(W.Name) == "Wave") {
        EXPECT_LT(Seconds, 2.0);
    } else {
        EXPECT_GE(Seconds, TFileReplacement::kStallSeconds - 0.1) << "gives up only after a few seconds";
        EXPECT_LT(Seconds, TFileReplacement::kStallSeconds + 10.0);
    }
    // what reached the pipe stays; nothing is deleted
    std::string Got(Filled + 1, '\0');
    // A read one byte larger than Filled returning exactly Filled shows that the writer added
    // nothing to the pipe.
    EXPECT_EQ(::read(Reader, Got.data(), Got.size()), static_cast<ssize_t>(Filled));
    ::close(Reader);
    EXPECT_TRUE(fs::is_fifo(Fifo));
    EXPECT_EQ(Entries(), std::set<std::string>{W.FileName});
}

// A small file fits the pipe whole: it is written before a reader could stop
// after 1000 bytes, so that case is the export's alone.
std::vector<std::tuple<size_t, size_t>> ClosingCases() {
    // Four reader ends times three writers, minus the two non-Wave writers for
    // kClosesAfter1000Bytes, gives 10 cases.
    std::vector<std::tuple<size_t, size_t>> Cases;
    for (size_t End = 0; End < kReaderEnds; ++End)
        for (size_t W = 0; W < Writers().size(); ++W)
            if (End != kClosesAfter1000Bytes || std::string(Writers()[W].Name) == "Wave")
                Cases.emplace_back(End, W);
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, TClosingReader, ::testing::ValuesIn(ClosingCases()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& I) {
                             return std::string(ReaderEndName(std::get<0>(I.param))) + "_" +
                                    Writers()[std::get<1>(I.param)].Name;
                         });
INSTANTIATE_TEST_SUITE_P(Writers, TStalledReader, ::testing::Range<size_t>(0, Writers().size()),
                         [](const ::testing::TestParamInfo<size_t>& I) { return std::string(Writers()[I.param].Name); });

} // namespace
} // namespace zelvo::test
