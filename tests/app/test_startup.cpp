// Start-up, the main window's frame, activation and close.
#include <QAbstractItemView>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QToolTip>

#include "app/memories.h"
#include "app/strings.h"
#include "app_fixture.h"
#include "platform/error_sink.h"
#include "synth/osc_record.h"

namespace zelvo::test {
namespace {

using TStartup = TAppFixture;

// Names longer than the 263-pixel list: the list keeps its width, its
// drop-down shows every name whole within the screen, and the tooltip gives
// the chosen one whole.
TEST_F(TStartup, LongDeviceNamesAreReadWhole) {
    // The two card names share this long prefix and differ only in their last word, so the tooltip
    // check further down shows whether the end of the name survives.
    const std::string Card = "HDA Intel PCH, ALC892 Analog, Hardware device with all software conversions, card ";
    // StartApp takes the device names the application finds; here three names, all wider than the
    // list.
    StartApp({"Default ALSA Output (currently PipeWire Media Server)", Card + "one", Card + "two"});
    ShowWindow();
    auto* List = W<QComboBox>("WaveDevice");
    ASSERT_NE(List, nullptr);
    QAbstractItemView* View = List->view();
    const QRect Screen = List->screen()->availableGeometry();
    // Open shows the drop-down and checks that its whole window frame, border included, lies
    // inside the screen's available area.
    auto Open = [&] {
        List->showPopup();
        EXPECT_TRUE(View->isVisible());
        EXPECT_TRUE(Screen.contains(View->window()->frameGeometry()))
            << View->window()->frameGeometry().width() << " wide on a screen of " << Screen.width();
    };
    // The closed list keeps this fixed width whatever its items are; it is checked again after the
    // oversized item is added.
    EXPECT_EQ(List->width(), 263);
    Open();
    // sizeHintForColumn(0) is the width the widest item needs; being above 263 shows the names
    // cannot fit the closed list.
    EXPECT_GT(View->sizeHintForColumn(0), List->width()) << "the names are longer than the list";
    // A viewport at least as wide as the widest item leaves no name clipped in the drop-down.
    EXPECT_GE(View->viewport()->width(), View->sizeHintForColumn(0));
    List->hidePopup();

    // a name wider than the screen: as wide as the screen allows
    List->addItem(QString(Screen.width() / 4, QLatin1Char('W')));
    Open();
    // Integer arithmetic: on a 1920-pixel screen the drop-down must be at least 1728 pixels wide,
    // so it grows to the screen's limit instead of keeping the list's width.
    EXPECT_GE(View->window()->frameGeometry().width(), Screen.width() * 9 / 10);
    List->hidePopup();
    EXPECT_EQ(List->width(), 263);

    // the tooltip: the chosen device whole, then the hint
    List->setCurrentIndex(2);
    const QPoint At(5, 5);
    // The help event carries both the local and the global position; sending it directly raises
    // the tooltip without a real hover.
    QHelpEvent Help(QEvent::ToolTip, At, List->mapToGlobal(At));
    QApplication::sendEvent(List, &Help);
    EXPECT_EQ(QToolTip::text().toStdString(),
              Card + "two\nIf you have more than one sound card, select your output device here");
    // Hiding the tooltip keeps it from lingering into later tests.
    QToolTip::hideText();
}

TEST_F(TStartup, StartsWithThreeDefaultOscillatorsAndFourEqualMemories) {
    StartApp();
    // Boxes collects every message box the application shows; with devices present, start-up shows
    // none.
    EXPECT_TRUE(Boxes.empty());

    EXPECT_EQ(TabCaptions(), QStringList({"Oscillator 1", "Osc 2", "Osc 3"}));
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    // Oscillator 1 is in neither remove menu; only the later oscillators can be removed.
    EXPECT_EQ(MenuCaptions(RemoveSubmenu()), QStringList({"Osc 2", "Osc 3"}));
    EXPECT_EQ(MenuCaptions(PopRemove()), QStringList({"Osc 2", "Osc 3"}));
    EXPECT_EQ(App->Synth.OscCount, 3);
    EXPECT_EQ(App->Synth.SampleRate, 22050);

    const TOscRecord Default = DefaultOscRecord();
    // memcmp compares padding bytes too, so each of the 25 records must match the default down to
    // its padding.
    for (int I = 0; I < 25; ++I)
        EXPECT_EQ(std::memcmp(&Rec(I), &Default, sizeof Default), 0) << "record " << I;
    const TOscRecord Zero{};
    // Record 25, the one after the defaults, must be all zero bytes.
    EXPECT_EQ(std::memcmp(&Rec(25), &Zero, sizeof Zero), 0);

    // Memories are indexed 1 to 4 here; each starts as a copy of the live bank with three
    // oscillators.
    for (int No = 1; No <= 4; ++No) {
        const TMemorySlot& M = App->Memories[No];
        EXPECT_EQ(std::memcmp(M.Bank.data(), App->Synth.Oscillators.data(), sizeof M.Bank), 0) << No;
        EXPECT_EQ(M.Count, 3);
        EXPECT_EQ(M.Name(), "Memory " + std::to_string(No));
    }

    // the relation controls wait for the tabs after the first
    for (const char* Name : {"RadioAdd", "RadioMultiply", "fSummand", "fFactor", "Label1"})
        EXPECT_TRUE(W<QWidget>(Name)->isHidden()) << Name;
    auto* Wave = W<QComboBox>("WaveForm");
    ASSERT_EQ(Wave->count(), 5);
    EXPECT_EQ(Wave->currentIndex(), 0);
    EXPECT_EQ(Wave->itemText(3), "White Noise");

    auto* Devices = W<QComboBox>("WaveDevice");
    ASSERT_EQ(Devices->count(), 3);
    EXPECT_EQ(Devices->itemText(0), "Speakers");
    EXPECT_EQ(Devices->itemText(2), "Line out");
    EXPECT_EQ(Devices->currentIndex(), 0);
    // The selected combo index 0 reaches the audio output as device 0, and the output's frame rate
    // follows the synth's sample rate.
    EXPECT_EQ(G().AudioOut1->WaveDevice(), 0u);
    EXPECT_EQ(G().AudioOut1->FrameRate(), 22050);
    EXPECT_TRUE(W<QPushButton>("btnON")->isDefault());

    // nothing is stored before a close
    TRegistry Reg;
    // The settings key exists only after a close has written it.
    EXPECT_FALSE(Reg.KeyExists(QStringLiteral("\\Software\\Quorvin\\Zelvo")));
    // the other windows exist and stay hidden
    EXPECT_TRUE(App->frmAbout && App->frmSettings && App->frmWait);
    EXPECT_FALSE(App->frmSettings->isVisible());
}

TEST_F(TStartup, WindowIsFixedWithItsClientAreaBelowTheMenuBar) {
    StartApp();
    ShowWindow();
    QWidget* Client = G().centralWidget();
    // The client area measures exactly 491 by 384 pixels.
    EXPECT_EQ(Client->size(), QSize(491, 384));
    EXPECT_EQ(Client->y(), G().menuBar()->height());
    // The window height is the menu bar plus the client, so no status bar or margin is added
    // below.
    EXPECT_EQ(G().height(), G().menuBar()->height() + 384);  // nothing cut off below
    // Equal minimum and maximum sizes make the window impossible to resize.
    EXPECT_EQ(G().minimumSize(), G().maximumSize());
    EXPECT_FALSE(G().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(W<QWidget>("TabControl1")->geometry(), QRect(1, 32, 480, 238));
    EXPECT_EQ(W<QWidget>("btnON")->geometry(), QRect(402, 345, 44, 24));
    // fInit sits inside nested parents: TabControl1's origin (1, 32) plus the offsets (28, 115)
    // and (6, 22), which gives (35, 169) in client coordinates.
    EXPECT_EQ(W<QWidget>("fInit")->mapTo(Client, QPoint(0, 0)), QPoint(1 + 28 + 6, 32 + 115 + 22));
}

TEST_F(TStartup, TitleIsSetAtEveryActivation) {
    StartApp();
    // Before the first activation the title is the bare name; the version is added when the window
    // is activated.
    EXPECT_EQ(G().windowTitle(), "Zelvo");
    ShowWindow();
    EXPECT_EQ(G().windowTitle(), "Zelvo 1.0");
    // Message boxes take the same versioned title.
    EXPECT_EQ(TMessageBoxes::ApplicationTitle(), "Zelvo 1.0");
    // The title is overwritten and another window is activated; reactivating the main window must
    // restore the title.
    G().setWindowTitle("something else");
    QWidget Other;
    Other.show();
    Other.activateWindow();
    // qWaitForWindowActive waits for the window system; the ASSERT stops the test if activation
    // never arrives.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Other));
    G().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&G()));
    EXPECT_EQ(G().windowTitle(), "Zelvo 1.0");
}

TEST_F(TStartup, WithoutDevicesTheMessageComesAndOnStaysOff) {
    StartApp({});
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Message);
    EXPECT_EQ(Boxes[0].Text, "No Soundcard driver found. No sound output possible.");
    EXPECT_FALSE(W<QPushButton>("btnON")->isEnabled());
    EXPECT_FALSE(W<QAction>("OnOff1")->isEnabled());
    EXPECT_EQ(W<QComboBox>("WaveDevice")->count(), 0);
    // With no device at all, the output falls back to WAVE_MAPPER.
    EXPECT_EQ(G().AudioOut1->WaveDevice(), wave::WAVE_MAPPER);

    // editing still works, and a change of tab cannot focus the disabled button
    ShowWindow();
    ClickTab(1);
    EXPECT_EQ(Tabs()->currentIndex(), 1);
    G().close();
    // The close still stores WaveDevice, as -1 when there is no device.
    EXPECT_EQ(StoredInteger("WaveDevice"), -1);
}

TEST_F(TStartup, CloseStoresTheChosenDevice) {
    StartApp();
    ShowWindow();
    auto* Devices = W<QComboBox>("WaveDevice");
    Devices->setFocus();
    // Two Down keys move the selection from index 0 to 2, and the audio output follows at once
    // with no separate apply step.
    QTest::keyClick(Devices, Qt::Key_Down);
    QTest::keyClick(Devices, Qt::Key_Down);
    EXPECT_EQ(G().AudioOut1->WaveDevice(), 2u);
    QSignalSpy Closed(&G(), &TGenerator::Closed);
    // The Exit action goes through the same close path and emits Closed once.
    W<QAction>("Exit1")->trigger();
    EXPECT_EQ(Closed.count(), 1);
    EXPECT_FALSE(G().isVisible());
    EXPECT_EQ(StoredInteger("WaveDevice"), 2);
}

TEST_F(TStartup, CloseEndsEvenWhenTheStoreCannotBeWritten) {
    StartApp();
    ShowWindow();
    // a plain file where the settings folder should be: nothing can be written
    const QString Blocker = Dir.filePath("blocked");
    QFile F(Blocker);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.close();
    // The storage folder is a regular file, so nothing can be created inside it.
    TRegistry::SetStorageFolder(Blocker);
    QSignalSpy Closed(&G(), &TGenerator::Closed);
    G().close();
    // Closed is still emitted and the window still hides even though storing failed.
    EXPECT_EQ(Closed.count(), 1);
    EXPECT_FALSE(G().isVisible());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Error);
    // The only box is an error naming the value that could not be stored.
    EXPECT_EQ(Boxes[0].Text, "Failed to set data for 'WaveDevice'.");
}

TEST_F(TStartup, OnlyExistingFilesWithTheLowerCaseExtensionAreLoaded) {
    QTemporaryDir Files;
    // Make creates an empty file and returns its full path.
    auto Make = [&](const QString& Name) {
        const QString Path = Files.filePath(Name);
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        return Path;
    };
    QDir(Files.path()).mkdir("presets.zvo");
    // This folder's name contains ".zvo" but does not end in it; notes.txt is created inside it.
    QDir(Files.path()).mkdir("folder.zvo.d");
    struct TCase {
        QString Path;
        bool Loaded;
    } Cases[] = {
        {Make("tones.zvo"), true},
        {Make("tones.ZVO"), false},
        {Make("tones.zvo.bak"), true},
        {Make("folder.zvo.d/notes.txt"), true},
        {Files.filePath("missing.zvo"), false},
        {Files.filePath("presets.zvo"), false},  // a folder is no file
        {Make("plain.txt"), false},
        {QString(), false},
    };
    // By this table, a path is accepted when it names an existing regular file and contains a
    // lower-case ".zvo" anywhere, even before another extension or in a folder name; an empty path
    // is rejected.
    for (const TCase& C : Cases)
        EXPECT_EQ(TApplication::IsPresetArgument(QFile::encodeName(C.Path).toStdString()), C.Loaded)
            << C.Path.toStdString();

    // The second list is the argument vector; the preset path is kept as CommandLinePath in its
    // encoded form.
    StartApp({"Speakers"}, {"zelvo", Cases[0].Path});
    EXPECT_EQ(App->CommandLinePath, QFile::encodeName(Cases[0].Path).toStdString());
}

TEST(TErrorBox, ShowsTheMessageWithOneFullStopAndTheTitle) {
    std::vector<TBox> Seen;
    // This plain TEST has no application fixture, so it sets the title itself.
    TMessageBoxes::SetApplicationTitle("Zelvo");
    // The interceptor records boxes instead of showing them; it is cleared at 228 because the
    // lambda holds a reference to the local Seen.
    TMessageBoxes::SetInterceptor(
        [&](TBoxKind Kind, const QString& Caption, const QString& Text) { Seen.push_back({Kind, Caption, Text}); });
    for (const char* Text : {"'' is not a valid floating point value", "Floating point overflow."})
        GuardHandler([&] { throw std::runtime_error(Text); });
    TMessageBoxes::SetInterceptor(nullptr);
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].Kind, TBoxKind::Error);
    EXPECT_EQ(Seen[0].Caption, "Zelvo");
    EXPECT_EQ(Seen[0].Text, "'' is not a valid floating point value.");
    // A text that already ends in a full stop gets no second one.
    EXPECT_EQ(Seen[1].Text, "Floating point overflow.");
}

TEST(TMemorySlotLayout, NameKeepsTheTailOfALongerOne) {
    TMemorySlot M{};
    M.SetName("Memory 1234");
    // The name is stored with its length, so shortening it to "Mem" leaves the old bytes after the
    // length in NameChars.
    M.SetName("Mem");
    EXPECT_EQ(M.Name(), "Mem");
    EXPECT_EQ(std::string(M.NameChars, 11), "Memory 1234");
    M.SetName(std::string(300, 'x'));
    // NameLength stops at 255 however long the given name is.
    EXPECT_EQ(M.NameLength, 255);
}

} // namespace
} // namespace zelvo::test
