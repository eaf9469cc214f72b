// Preset files: what a save writes, what a load takes back, the files it
// refuses, the errors of the file system, and the file named on the command line.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/ansi_text.h"
#include "app/file_dialog.h"
#include "app/preset_file.h"
#include "app_fixture.h"
#include "tests/support/file_size_limit.h"

namespace zelvo::test {
namespace {

const char kHeader[] = "\x14ZVO Preset File V1.0";  // the length byte 20, then the text

QByteArray ReadFile(const QString& Path) {
    QFile F(Path);
    EXPECT_TRUE(F.open(QIODevice::ReadOnly)) << Path.toStdString();
    return F.readAll();
}

// ASSERT works here only because the function returns void; a failed open or a short write ends
// the calling test before it reads the file back.
void WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
    ASSERT_EQ(F.write(Bytes), Bytes.size());
}

// A figure of /proc/self/status or /proc/self/io ("VmSize:", "rchar:"), or -1.
long long ProcFigure(const char* File, const std::string& Name) {
    std::ifstream In(File);
    for (std::string Key; In >> Key;) {
        long long Value = 0;
        if (Key == Name && In >> Value)
            return Value;
    }
    return -1;
}

// Slots are indexed 1 to 4, and each contributes its raw bytes in that order. This is the same
// layout a preset file holds after its 21-byte header.
QByteArray MemoryBytes(const TMemoryBank& M) {
    QByteArray B;
    for (int No = 1; No <= 4; ++No)
        B.append(reinterpret_cast<const char*>(&M[No]), sizeof(TMemorySlot));
    return B;
}

class TPresets : public TAppFixture {
protected:
    // The dialog hooks stand in for the real file dialogs. Each hook records what the dialog would
    // have shown as one "|"-joined line, then returns the prepared answer; std::nullopt plays the
    // part of Cancel.
    void SetUp() override {
        TAppFixture::SetUp();
        ASSERT_TRUE(Files.isValid());
        TSaveDialog::SetHook([this](const TSaveDialog& D) -> std::optional<QString> {
            SaveShown.push_back(D.Title + "|" + D.Filter + "|" + D.DefaultExt + "|" +
                                (D.OverwritePrompt ? "prompt" : "no prompt"));
            return SaveAnswer;
        });
        TOpenDialog::SetHook([this](const TOpenDialog& D) -> std::optional<QString> {
            OpenShown.push_back(D.Title + "|" + D.Filter + "|" + D.DefaultExt);
            return OpenAnswer;
        });
    }
    // The hooks capture this, so they are cleared before the fixture goes away.
    void TearDown() override {
        TSaveDialog::SetHook(nullptr);
        TOpenDialog::SetHook(nullptr);
        TAppFixture::TearDown();
    }

    // Sets the answer first, because the triggered action asks the hook synchronously.
    void Save(std::optional<QString> Path) {
        SaveAnswer = std::move(Path);
        W<QAction>("SaveToneSettings1")->trigger();
    }
    void Open(std::optional<QString> Path) {
        OpenAnswer = std::move(Path);
        W<QAction>("OpenToneSettings1")->trigger();
    }
    QString File(const char* Name) { return Files.filePath(QString::fromUtf8(Name)); }
    // The four memory buttons in slot order. Their object names differ between the first two and
    // the last two.
    QStringList Captions() {
        QStringList L;
        for (const char* N : {"Mem1", "Mem2", "Memory3", "Memory4"})
            L << W<QPushButton>(N)->text();
        return L;
    }
    // A rename opens slot No's line edit, inserts the text, and commits it on exit. RenameTo
    // therefore relies on the edit being opened empty.
    void RenameTo(int No, const QString& Text) {
        G().RenameClick(No);
        QLineEdit* E = Edit((std::string("Mem") + char('0' + No) + "Edit").c_str());
        E->insert(Text);
        G().MemEditExit(No);
    }
    // Several rounds, because handling one posted event can post another.
    void Pump() {
        for (int I = 0; I < 5; ++I) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    QTemporaryDir Files;
    std::optional<QString> SaveAnswer, OpenAnswer;
    QStringList SaveShown, OpenShown;
};

TEST_F(TPresets, ASaveWritesTheHeaderAndTheFourMemoriesRaw) {
    StartApp();
    const QString Path = File("start.zvo");
    WriteFile(Path, QByteArray(10000, 'x'));  // replaced without a question
    Save(Path);
    EXPECT_EQ(SaveShown, QStringList({"Save ZVO presets|ZVO presets (*.zvo)|zvo|no prompt"}));
    EXPECT_TRUE(Boxes.empty());

    const QByteArray Bytes = ReadFile(Path);
    // The file holds 21 bytes of header plus four slots of 1820 bytes: 21 + 4 × 1820 = 7301. The
    // 10000-byte file written before is truncated rather than appended to.
    ASSERT_EQ(Bytes.size(), 7301);
    EXPECT_EQ(Bytes.left(21), QByteArray(kHeader, 21));
    EXPECT_EQ(Bytes.mid(21), MemoryBytes(App->Memories));
    // right after start: four equal banks of count 3, named Memory 1 to 4
    for (int No = 1; No <= 4; ++No) {
        // Slot No starts at 21 + (No - 1) × 1820; for example, slot 2 starts at 1841.
        const QByteArray Slot = Bytes.mid(21 + (No - 1) * 1820, 1820);
        // The first 1560 bytes of every slot equal those of slot 1, since all four banks start
        // equal.
        EXPECT_EQ(Slot.left(1560), Bytes.mid(21, 1560)) << No;
        // At offset 1560 the name begins with its length byte, followed by the characters.
        EXPECT_EQ(Slot.mid(1560, 9), QByteArray("\x08Memory ") + char('0' + No)) << No;
        // The last four bytes of a slot hold the oscillator count, here the bytes 03 00 00 00.
        EXPECT_EQ(Slot.mid(1816, 4), QByteArray("\x03\x00\x00\x00", 4)) << No;
    }
    // After a save, the application's help file is again the window's help path.
    EXPECT_EQ(ApplicationHelpFile(), G().HelpFilePath);
    EXPECT_EQ(QDir(Files.path()).entryList(QDir::Files), QStringList({"start.zvo"}));
}

TEST_F(TPresets, ASaveAndALoadGiveBackTheMemoriesByteForByte) {
    StartApp();
    ShowWindow();
    // four different banks; names with the tail of a longer one, an empty one,
    // characters the code page has and lacks, and one over 255 characters
    Rec(0).FreqInit = 440;
    G().MemStore(1);
    G().AddOscButtonClick();
    Rec(3).Reserved = 0x5A;
    Rec(25).Omega = 3.5f;
    G().MemStore(2);
    RenameTo(1, QString::fromUtf8("Grüße €"));
    RenameTo(2, "A long long name");
    RenameTo(2, "ab");
    RenameTo(3, QString::fromUtf8("Ω-sweep"));
    RenameTo(4, QString(300, QLatin1Char('n')));
    RenameTo(4, "");
    RenameTo(4, QString(300, QLatin1Char('m')));
    const QByteArray Saved = MemoryBytes(App->Memories);
    // Renaming to "ab" overwrites only the length byte and the first two characters. The old "A
    // long long name" therefore reads "ablong long name" in the stored chars, and a round trip
    // must keep that tail as well.
    EXPECT_EQ(QByteArray(App->Memories[2].NameChars, 17), QByteArray("ablong long name\0", 17)) << "the tail stays";

    const QString Path = File("round.zvo");
    Save(Path);
    EXPECT_EQ(ReadFile(Path).mid(21), Saved);

    // everything changes again, the live bank included
    for (int No = 1; No <= 4; ++No)
        RenameTo(No, "changed");
    G().MemStore(3);
    G().MemStore(4);
    Rec(1).FreqInit = 777;
    const std::vector<uint8_t> Live = BankBytes();
    const QStringList TabsBefore = TabCaptions();

    Open(Path);
    EXPECT_EQ(OpenShown, QStringList({"Open preset file|ZVO Presets (*.zvo)|zvo"}));
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(MemoryBytes(App->Memories), Saved);
    // Ω has no character in the code page and comes back as "?". The 300-character name was cut to
    // 255, the most a one-byte length can count.
    EXPECT_EQ(Captions(), QStringList({QString::fromUtf8("Grüße €"), "ab", "?-sweep", QString(255, 'm')}));
    EXPECT_EQ(BankBytes(), Live) << "a load leaves the live bank alone";
    EXPECT_EQ(TabCaptions(), TabsBefore);

    // Recalling slot 2 proves the oscillator data, and not only the names, came back from the
    // file.
    QTest::mouseClick(W<QPushButton>("Mem2"), Qt::LeftButton);
    EXPECT_EQ(App->Synth.OscCount, 4);
    EXPECT_EQ(Rec(3).Reserved, 0x5A);
    EXPECT_EQ(Rec(25).Omega, 3.5f);
}

TEST_F(TPresets, FilesThatAreNoPresetFileChangeNothing) {
    StartApp();
    RenameTo(2, "kept");
    // Good is a well-formed file: the header followed by 7280 bytes of 0x01.
    const QByteArray Good = QByteArray(kHeader, 21) + QByteArray(4 * 1820, '\x01');
    QByteArray Lower = Good;
    Lower.replace(1, 20, "zvo preset file v1.0");
    QByteArray Short19 = Good;
    // The length byte is 19 instead of 20 while the text is the same.
    Short19[0] = 19;
    QByteArray Long21 = Good;
    Long21[0] = 21;
    QByteArray OtherVersion = Good;
    // Index 20 is the last header character.
    OtherVersion[20] = '1';
    const struct {
        const char* What;
        QByteArray Bytes;
    } Cases[] = {
        {"empty", {}},
        {"shorter than the header", Good.left(20)},
        {"header in small letters", Lower},
        {"first byte 19", Short19},
        {"first byte 21", Long21},
        {"other version", OtherVersion},
        {"a text file", QByteArray("ZVO Preset File V1.0, really\n").repeated(300)},
        // the right header but ending inside a memory: a load would mix half a record into it
        {"one byte into a memory", Good.left(21 + 1820 + 1)},
        {"half a memory", Good.left(21 + 1820 + 700)},
        {"one byte short", Good.left(7300)},
    };
    // Each case must leave both the raw bytes and the captions untouched, with a single message
    // box.
    const QByteArray Before = MemoryBytes(App->Memories);
    for (const auto& C : Cases) {
        Boxes.clear();
        const QString Path = File("bad.zvo");
        WriteFile(Path, C.Bytes);
        Open(Path);
        ASSERT_EQ(Boxes.size(), 1u) << C.What;
        EXPECT_EQ(Boxes[0].Kind, TBoxKind::Message) << C.What;
        EXPECT_EQ(Boxes[0].Text, "Wrong file format") << C.What;
        EXPECT_EQ(MemoryBytes(App->Memories), Before) << C.What;
        EXPECT_EQ(Captions(), QStringList({"Memory 1", "kept", "Memory 3", "Memory 4"})) << C.What;
    }

    // bytes after the fourth memory are ignored
    Boxes.clear();
    const QString Path = File("longer.zvo");
    WriteFile(Path, Good + QByteArray(100, '\x7F'));
    Open(Path);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(MemoryBytes(App->Memories), Good.mid(21));
    // Each slot's name length byte is 0x01, so every name is the single character 0x01.
    EXPECT_EQ(Captions(), QStringList({"\x01", "\x01", "\x01", "\x01"}));
}

TEST_F(TPresets, FileSystemErrorsNameThePathAndTheReason) {
    StartApp();
    const QByteArray Before = MemoryBytes(App->Memories);

    const QString Missing = File("missing.zvo");
    Open(Missing);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Error);
    // the system's reason in the user's language, closed by a period as every error box is
    QString Reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    // The period is added only when the system text lacks one, so the expected text never ends in
    // "..".
    if (!Reason.endsWith(QLatin1Char('.')))
        Reason += QLatin1Char('.');
    EXPECT_EQ(Boxes[0].Text, "Cannot open file \"" + Missing + "\". " + Reason);
    EXPECT_EQ(MemoryBytes(App->Memories), Before);

    Boxes.clear();
    const QString NoFolder = File("no/such/folder/p.zvo");
    Save(NoFolder);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Error);
    EXPECT_TRUE(Boxes[0].Text.startsWith("Cannot create file \"" + NoFolder + "\". ")) << Boxes[0].Text.toStdString();
    // A text longer than the prefix plus one period shows that a reason follows it.
    EXPECT_GT(Boxes[0].Text.size(), QString("Cannot create file \"" + NoFolder + "\". .").size()) << "with a reason";

    // a relative name is shown with its full path
    Boxes.clear();
    const QString Here = QDir::currentPath();
    // The current folder changes only around Open and is restored before any ASSERT can return
    // early.
    ASSERT_TRUE(QDir::setCurrent(Files.path()));
    Open(QStringLiteral("relative.zvo"));
    QDir::setCurrent(Here);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(Boxes[0].Text.startsWith("Cannot open file \"" + File("relative.zvo") + "\". "))
        << Boxes[0].Text.toStdString();
}

// A FIFO would wait for a writer and /dev/zero never ends: the open dialog's
// path refuses them before reading. Should that break, a writer rescues the
// FIFO and an address-space limit ends /dev/zero instead of the machine.
TEST_F(TPresets, TheOpenDialogRefusesWhatIsNoRegularFileWithoutReading) {
    StartApp();
    const QString Fifo = File("pipe.zvo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0644), 0);
    ASSERT_TRUE(QDir(Files.path()).mkdir("folder.zvo"));
    const QByteArray Before = MemoryBytes(App->Memories);
    // The three cases are a FIFO, a device that never ends, and a folder, and every one of them
    // carries the .zvo ending or a usable path.
    for (const QString& Path : {Fifo, QStringLiteral("/dev/zero"), File("folder.zvo")}) {
        SCOPED_TRACE(Path.toStdString());
        Boxes.clear();
        std::atomic<bool> Done{false}, Rescued{false};
        // The watchdog gives the load 500 × 10 ms = 5 s. After that it marks the rescue and opens
        // the FIFO's write end, which lets a reader blocked in open go on.
        std::thread Watchdog([&] {
            for (int I = 0; I < 500 && !Done; ++I)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (Done)
                return;
            Rescued = true;
            const int Fd = ::open(QFile::encodeName(Fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (Fd >= 0)
                ::close(Fd);
        });
        rlimit Saved{};
        ASSERT_EQ(getrlimit(RLIMIT_AS, &Saved), 0);
        const long long VmKiB = ProcFigure("/proc/self/status", "VmSize:");
        if (VmKiB > 0) {
            rlimit Tight = Saved;
            // The limit is the current address space plus 512 MiB, expressed in bytes. For
            // example, a VmSize of 200000 KiB allows (200000 + 524288) × 1024 bytes, so an endless
            // read fails instead of filling memory.
            Tight.rlim_cur = static_cast<rlim_t>(VmKiB + 512 * 1024) * 1024;
            setrlimit(RLIMIT_AS, &Tight);
        }
        Open(Path);
        // The old limit comes back before Done is set, so later allocations in the test are not
        // constrained.
        setrlimit(RLIMIT_AS, &Saved);
        Done = true;
        Watchdog.join();
        // Rescued is true only when the load was still running after 5 s.
        EXPECT_FALSE(Rescued) << "the load waited for a writer";
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Kind, TBoxKind::Message);
        EXPECT_EQ(Boxes[0].Text, "Wrong file format");
        EXPECT_EQ(MemoryBytes(App->Memories), Before);
    }
}

// A file with the right header that ends where a memory ends: the memories it
// holds are loaded, the others keep everything, and every caption shows its
// memory's name as it stands (a character the code page lacks shows as "?").
TEST_F(TPresets, AFileCutShortAtTheEndOfAMemoryLoadsTheMemoriesItHolds) {
    StartApp();
    QByteArray Body;
    for (int No = 1; No <= 4; ++No) {
        // Slot No is filled with byte 0x10 + No, then its name is written at offset 1560 as a
        // length byte plus characters. For example, "From file 1" takes the length byte 11.
        QByteArray Slot(1820, static_cast<char>(0x10 + No));
        const QByteArray Name = "From file " + QByteArray::number(No);
        Slot[1560] = static_cast<char>(Name.size());
        Slot.replace(1561, Name.size(), Name);
        Body += Slot;
    }
    const QString Path = File("short.zvo");
    // Whole is the number of complete slots in the file: 0, 1 and 3 give files of 21, 1841 and
    // 5481 bytes.
    for (const int Whole : {0, 1, 3}) {
        SCOPED_TRACE(Whole);
        for (int No = 1; No <= 4; ++No)
            RenameTo(No, QString::fromUtf8("Ω ") + QString::number(No));
        const QByteArray Before = MemoryBytes(App->Memories);
        Boxes.clear();
        WriteFile(Path, QByteArray(kHeader, 21) + Body.left(Whole * 1820));
        Open(Path);
        EXPECT_TRUE(Boxes.empty());
        // With Whole = 1, the first 1820 bytes come from the file and the remaining three slots
        // are byte-for-byte what they were.
        EXPECT_EQ(MemoryBytes(App->Memories), Body.left(Whole * 1820) + Before.mid(Whole * 1820));
        QStringList Expected;
        for (int No = 1; No <= 4; ++No)
            Expected << (No <= Whole ? "From file " : "? ") + QString::number(No);
        EXPECT_EQ(Captions(), Expected);
    }
}

TEST_F(TPresets, AHugeFileLoadsItsFirst7301BytesAndReadsNoMore) {
    StartApp();
    QByteArray Body(4 * 1820, '\0');
    for (int I = 0; I < Body.size(); ++I)
        Body[I] = static_cast<char>(I * 7 + 1);
    const QString Path = File("huge.zvo");
    // A 10 MiB tail after the four slots.
    WriteFile(Path, QByteArray(kHeader, 21) + Body + QByteArray(10 * 1024 * 1024, '\x55'));

    const long long ReadBefore = ProcFigure("/proc/self/io", "rchar:");
    Open(Path);
    const long long ReadAfter = ProcFigure("/proc/self/io", "rchar:");
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(MemoryBytes(App->Memories), Body);
    if (ReadBefore >= 0 && ReadAfter >= 0) {
        // Under 1 MiB read for a file of over 10 MiB shows the load stops near its 7301 bytes.
        EXPECT_LT(ReadAfter - ReadBefore, 1024 * 1024) << "bytes read for one load";
    } else {
        ADD_FAILURE() << "/proc/self/io is not readable: the bytes read cannot be counted";
    }
}

TEST_F(TPresets, AWriteThatFailsPartWayKeepsThePreviousFile) {
    StartApp();
    const QString Path = File("kept.zvo");
    const QByteArray Previous = QByteArray(kHeader, 21) + QByteArray(4 * 1820, '\x02');
    WriteFile(Path, Previous);

    {
        // The limit is 4096 bytes, below the 7301 a save writes, so the write fails partway. The
        // limit ends with the block, before the file is read back.
        const TFileSizeLimit Limit(4096);
        ASSERT_TRUE(Limit.Ok());
        Save(Path);
    }

    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Error);
    EXPECT_EQ(Boxes[0].Text, "Stream write error.");
    EXPECT_EQ(ReadFile(Path), Previous);
    // Hidden is included so that a dot-named leftover from the save would also be listed.
    EXPECT_EQ(QDir(Files.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"kept.zvo"}))
        << "no half-written file is left behind";
}

TEST_F(TPresets, BothDialogsStopAPlayingSignalAlsoWhenCancelled) {
    StartApp();
    for (bool Saving : {true, false}) {
        // Pump lets the start of playback take effect before its state is checked.
        W<QPushButton>("btnON")->click();
        Pump();
        ASSERT_TRUE(G().AudioOut1->Active);
        // The help file is cleared so that the check after Save shows the save path set it again.
        ApplicationHelpFile().clear();
        if (Saving)
            Save(std::nullopt);
        else
            Open(std::nullopt);
        EXPECT_FALSE(G().AudioOut1->Active) << Saving;
        // Stopping playback must also release every device the driver opened.
        EXPECT_EQ(Driver->OpenDevices(), 0u) << Saving;
        if (Saving) {
            EXPECT_EQ(ApplicationHelpFile(), G().HelpFilePath) << "also on the cancelled path";
        }
    }
    // One dialog each: Saving is true once and false once.
    EXPECT_EQ(SaveShown.size(), 1u);
    EXPECT_EQ(OpenShown.size(), 1u);
    EXPECT_TRUE(Boxes.empty());
}

// Whatever a file with the right header brings, the window and the synthesis
// take it: recalled, shown and played, errors are reported, nothing crashes.
TEST_F(TPresets, HostileMemoriesAreRecalledAndPlayedWithoutHarm) {
    StartApp();
    ShowWindow();
    const QString Good = File("good.zvo");
    Save(Good);
    // A fixed seed gives the same "random" bytes on every run, so a failure can be repeated.
    uint64_t State = 0x9E3779B97F4A7C15ull;
    auto Random = [&] {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        // The top byte of the state is used as the file byte.
        return static_cast<char>(State >> 56);
    };
    const struct {
        const char* What;
        std::function<char(int)> Byte;
    } Cases[] = {
        {"all ones", [](int) { return '\xFF'; }},
        {"huge numbers", [](int) { return '\x7F'; }},
        {"tiny numbers", [](int) { return '\x01'; }},
        {"random", [&](int) { return Random(); }},
        {"random with small counts", [&](int I) { return I % 1820 >= 1816 ? (I % 1820 == 1816 ? '\x02' : '\0') : Random(); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        QByteArray Body(4 * 1820, '\0');
        for (int I = 0; I < Body.size(); ++I)
            Body[I] = C.Byte(I);
        const QString Path = File("hostile.zvo");
        WriteFile(Path, QByteArray(kHeader, 21) + Body);
        Boxes.clear();
        Open(Path);
        ASSERT_TRUE(Boxes.empty()) << "the right header is enough";
        EXPECT_EQ(MemoryBytes(App->Memories), Body);
        for (int No = 1; No <= 4; ++No) {
            const char* Buttons[4] = {"Mem1", "Mem2", "Memory3", "Memory4"};
            QTest::mouseClick(W<QPushButton>(Buttons[No - 1]), Qt::LeftButton);
            // Whatever count the slot holds, a recall ends with between 1 and 25 oscillators and
            // one tab for each.
            EXPECT_GE(App->Synth.OscCount, 1);
            EXPECT_LE(App->Synth.OscCount, 25);
            EXPECT_EQ(TabCaptions().size(), App->Synth.OscCount);
            W<QPushButton>("btnON")->click();
            // Six rounds of 3000 frames let the synthesis run on the hostile data.
            for (int K = 0; K < 6; ++K) {
                Driver->AdvanceFrames(3000);
                Pump();
            }
            W<QPushButton>("btnOFF")->click();
            Pump();
            EXPECT_FALSE(G().AudioOut1->Active);
        }
    }
    // and the window still plays an ordinary bank
    Open(Good);
    QTest::mouseClick(W<QPushButton>("Mem1"), Qt::LeftButton);
    // A failed fill can leave FillBusy set; one ON on the busy path clears it before the checked
    // start.
    if (G().Filler->FillBusy) {
        // an error in the last fill: this ON takes the busy path, which clears it
        W<QPushButton>("btnON")->click();
        Pump();
    }
    Boxes.clear();
    W<QPushButton>("btnON")->click();
    Driver->AdvanceFrames(3000);
    Pump();
    EXPECT_TRUE(G().AudioOut1->Active);
    EXPECT_EQ(Driver->Last().Played.size(), 12000u);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(TPresets, AFileOnTheCommandLineFillsTheMemoriesBeforeTheWindowShows) {
    TMemoryBank Bank;
    for (int No = 1; No <= 4; ++No) {
        // The bank is built in memory and turned into a file image by PresetFileImage. The load is
        // then compared against the same bytes rather than against a saved file.
        Bank[No].Bank[0] = DefaultOscRecord();
        Bank[No].Bank[0].FreqInit = 100.0f * static_cast<float>(No);
        Bank[No].Count = No;
        // é is converted to the code page, so it shows unchanged in the captions.
        Bank[No].SetName(AnsiFromText(QString::fromUtf8("Preset %1 é").arg(No)));
    }
    const std::vector<uint8_t> Image = PresetFileImage(Bank);
    ASSERT_EQ(Image.size(), 7301u);
    const QString Path = File("tones.zvo");
    WriteFile(Path, QByteArray(reinterpret_cast<const char*>(Image.data()), static_cast<qsizetype>(Image.size())));

    // The second list is the command line, with the preset file after the program name.
    StartApp({"Speakers"}, {"zelvo", Path});
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(MemoryBytes(App->Memories), MemoryBytes(Bank));
    EXPECT_EQ(Captions(), QStringList({QString::fromUtf8("Preset 1 é"), QString::fromUtf8("Preset 2 é"),
                                       QString::fromUtf8("Preset 3 é"), QString::fromUtf8("Preset 4 é")}));
    // the oscillators keep their defaults until a recall
    EXPECT_EQ(TabCaptions(), QStringList({"Oscillator 1", "Osc 2", "Osc 3"}));
    const TOscRecord Default = DefaultOscRecord();
    EXPECT_EQ(std::memcmp(&Rec(0), &Default, sizeof Default), 0);
    QTest::mouseClick(W<QPushButton>("Memory4"), Qt::LeftButton);
    EXPECT_EQ(App->Synth.OscCount, 4);
    // Slot 4's first oscillator was given 100 × 4 = 400.
    EXPECT_EQ(Rec(0).FreqInit, 400.0f);

    // a file in a folder whose name holds ".zvo" is read and judged by its contents
    TearDown();
    SetUp();
    QDir(Files.path()).mkdir("set.zvo.d");
    const QString Text = File("set.zvo.d/notes.txt");
    WriteFile(Text, "just notes\n");
    StartApp({"Speakers"}, {"zelvo", Text});
    // The load fails before the window is shown, and the memories keep their start names.
    EXPECT_FALSE(G().isVisible());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "Wrong file format");
    EXPECT_EQ(Captions(), QStringList({"Memory 1", "Memory 2", "Memory 3", "Memory 4"}));
}

} // namespace
} // namespace zelvo::test
