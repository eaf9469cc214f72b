// The windows that the disabled main window waits for: what ties them to it,
// where they open, and which window takes the keyboard when the main window or
// the help window is chosen. Headless there is no window manager: these tests
// see what the program itself decides and asks for.
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

#include <functional>
#include <sstream>

#include "app_fixture.h"
#include "app/dialog_window.h"
#include "app/file_dialog.h"
#include "app/tfrmabout.h"
#include "app/tfrmwait.h"
#include "platform/html_help.h"

namespace zelvo::test {
namespace {

// One placement: the dialog's outer frame at its design position, the screen's free area, and the
// top-left that FitIntoArea must return.
struct TFitCase {
    const char* Name;
    QRect Frame;
    QRect Available;
    QPoint Expected;
};

TEST(FitIntoArea, KeepsAPlaceThatFitsElseMovesTheLeastDistanceIntoTheArea) {
    // the two dialogs at their design positions, each with a frame of 1, 1, 20, 1
    const QRect Settings(QPoint(776, 198), QSize(235, 184));
    const QRect About(QPoint(496, 167), QSize(358, 398));
    // Traced examples: about (358 by 398 at 496, 167) in 800 by 560 may start at most at
    // 800-358=442 and 560-398=162. Under a panel, the area runs from 200 with height 400, so 167
    // rises to 200. On a screen at -1280, settings clamps to -1280+1280-235=-235. At 320 by 240,
    // settings goes to 320-235=85 and 240-184=56, while about is larger on both axes and takes the
    // corner.
    const TFitCase Cases[] = {
        {"1920x1080: settings as designed", Settings, QRect(0, 0, 1920, 1080), {776, 198}},
        {"1920x1080: about as designed", About, QRect(0, 0, 1920, 1080), {496, 167}},
        {"1024x768: settings as designed", Settings, QRect(0, 0, 1024, 768), {776, 198}},
        {"1024x768: about as designed", About, QRect(0, 0, 1024, 768), {496, 167}},
        {"800x600: settings moves left only", Settings, QRect(0, 0, 800, 600), {565, 198}},
        {"800x600: about moves left only", About, QRect(0, 0, 800, 600), {442, 167}},
        {"800x600 over a 40-pixel panel: about moves up too", About, QRect(0, 0, 800, 560), {442, 162}},
        {"800x600 under a 200-pixel panel: about moves down", About, QRect(0, 200, 800, 400), {442, 200}},
        {"the area exactly: its corner", QRect(QPoint(9, 9), QSize(800, 600)), QRect(0, 0, 800, 600), {0, 0}},
        {"a second screen right of the first", Settings, QRect(1920, 0, 1280, 1024), {1920, 198}},
        {"a screen left of the primary one", Settings, QRect(-1280, 0, 1280, 1024), {-235, 198}},
        {"320x240: settings fits once moved", Settings, QRect(0, 0, 320, 240), {85, 56}},
        {"320x240, smaller than about: its corner", About, QRect(0, 0, 320, 240), {0, 0}},
        {"narrower than about only: left edge, height as designed", About, QRect(100, 50, 300, 1000), {100, 167}},
    };
    for (const TFitCase& C : Cases) {
        const QPoint At = FitIntoArea(C.Frame, C.Available);
        EXPECT_EQ(At, C.Expected) << C.Name;
        const QRect Moved(At, C.Frame.size());
        // Containment is checked only where the frame fits on both axes; otherwise the corner rule
        // lets it overhang.
        if (C.Frame.width() <= C.Available.width() && C.Frame.height() <= C.Available.height()) {
            EXPECT_TRUE(C.Available.contains(Moved)) << C.Name;
        }
    }
}

// The three windows during which the main window stays disabled; Export is the wait dialog, shown
// only while a wave file is written.
enum class TWaiting { Settings, About, Export };
void PrintTo(TWaiting W, std::ostream* Os) {
    *Os << (W == TWaiting::Settings ? "Settings" : W == TWaiting::About ? "About" : "Export");
}

// Fixture that answers every prompt without showing it and counts how often the main window is
// activated.
class TDialogWindows : public TAppFixture {
protected:
    void SetUp() override {
        TAppFixture::SetUp();
        // Every help request here must find its topic, so any message the viewer would show fails
        // the test.
        SetHelpMessageHandler([](QWidget*, const QString& Text) { ADD_FAILURE() << Text.toStdString(); });
        // The save dialog answers with a file in the temporary folder, so the export runs without
        // a file dialog.
        TSaveDialog::SetHook([this](const TSaveDialog&) -> std::optional<QString> { return Out.filePath("x.wav"); });
        // The once-only message box is answered No without being shown.
        TGenerator::SetMessageDlgOnceHook([](QMessageBox&, QCheckBox&) { return int(QMessageBox::No); });
        StartApp();
        ShowWindow();
        // The filter feeds MainActivations, which HandsOverTo relies on.
        G().installEventFilter(&MainActivations);
    }
    void TearDown() override {
        // The help window is the program's single one and is not destroyed here; hiding it lets a
        // later test find it not visible.
        if (THelpWindow* H = HelpWindow())
            H->hide();
        // Empty handlers and hooks bring back the program's own behaviour for other tests.
        SetHelpMessageHandler({});
        TSaveDialog::SetHook(nullptr);
        TGenerator::SetMessageDlgOnceHook(nullptr);
        TAppFixture::TearDown();
    }

    QWidget& Dialog(TWaiting Which) {
        if (Which == TWaiting::Settings)
            return S();
        if (Which == TWaiting::About)
            return *App->frmAbout;
        return *App->frmWait;
    }

    // Opens the dialog and runs Check while it shows, with the keyboard.
    void WhileShown(TWaiting Which, const std::function<void(QWidget&)>& Check) {
        QWidget& D = Dialog(Which);
        const auto Run = [&] {
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &D; }));
            Check(D);
        };
        if (Which != TWaiting::Export) {
            W<QAction>(Which == TWaiting::Settings ? "CompatibilitySettings1" : "About1")->trigger();
            Run();
            return;
        }
        // the export shows its dialog only while it writes: the check runs at the
        // first progress report
        bool Ran = false;
        auto* Bar = D.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
        const auto Connection = QObject::connect(Bar, &QProgressBar::valueChanged, Bar, [&](int V) {
            // A report of zero is skipped and Ran makes Check run only once, although the bar
            // keeps reporting while the file is written.
            if (V == 0 || Ran)
                return;
            Ran = true;
            Run();
        });
        W<QAction>("SaveToneasWave1")->trigger();
        // The slot captures locals by reference, so it must not fire after this function returns.
        QObject::disconnect(Connection);
        // False means the export never reported progress above zero, so Check never ran.
        EXPECT_TRUE(Ran);
    }

    // Opens the dialog, runs Check while it shows and closes it as the user
    // does (the export closes its own when the file is written).
    void OpenAndClose(TWaiting Which, const std::function<void(QWidget&)>& Check) {
        WhileShown(Which, [&](QWidget& D) {
            Check(D);
            // Return on the focused control presses the dialog's default button, Close or OK,
            // which closes it.
            if (Which != TWaiting::Export)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        ASSERT_FALSE(Dialog(Which).isVisible());
        // After any dialog closes, the main window must become active again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &G(); }));
    }

    // True once the main window was made active and, after that, Dialog came
    // back with the keyboard.
    bool HandsOverTo(QWidget& D) {
        // All four conditions at once: the main window was activated at least once, the dialog is
        // active again, it is not minimised, and the keyboard focus lies inside it.
        return QTest::qWaitFor([&] {
            return MainActivations.Count > 0 && QApplication::activeWindow() == &D && !D.isMinimized() &&
                   QApplication::focusWidget() && QApplication::focusWidget()->window() == &D;
        });
    }

    struct TActivations : QObject {
        int Count = 0;
        bool eventFilter(QObject*, QEvent* E) override {
            // The comparison adds 1 for each activation and 0 otherwise; returning false lets
            // every event through.
            Count += E->type() == QEvent::WindowActivate;
            return false;
        }
    } MainActivations;
    // Receives x.wav from the save dialog hook.
    QTemporaryDir Out;
};

class TTie : public TDialogWindows, public ::testing::WithParamInterface<TWaiting> {};

// A window-modal dialog with no parent widget blocks input to the main window through its
// transient parent, and disabling the main window does not disable the dialog.
TEST_P(TTie, TheDialogIsTransientForTheMainWindowAndModalToItWithoutGreyingOut) {
    WhileShown(GetParam(), [&](QWidget& D) {
        ASSERT_TRUE(D.windowHandle());
        EXPECT_EQ(D.windowHandle()->transientParent(), G().windowHandle());
        EXPECT_EQ(D.windowHandle()->modality(), Qt::WindowModal);
        EXPECT_EQ(D.windowModality(), Qt::WindowModal);
        // the main window is disabled as before; the dialog, which is no child of
        // it, is not
        EXPECT_FALSE(G().isEnabled());
        EXPECT_TRUE(D.isEnabled());
        EXPECT_EQ(D.parentWidget(), nullptr);
    });
    EXPECT_TRUE(Boxes.empty());
}

TEST_P(TTie, TheFocusComesBackToTheControlThatHadIt) {
    // The entry keeps its text and cursor across the dialog: a 5 typed after it closes appends,
    // giving 4405, and the record takes the value.
    TypeInto(Edit("fInit"), "440");
    OpenAndClose(GetParam(), [](QWidget&) {});
    ASSERT_EQ(QApplication::focusWidget(), Edit("fInit"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_5);
    EXPECT_EQ(Edit("fInit")->text(), "4405");
    EXPECT_EQ(+Rec(0).FreqInit, 4405.0f);
    EXPECT_EQ(Edit("Duration")->text(), "1");
    EXPECT_TRUE(Boxes.empty());
}

TEST_P(TTie, OpeningTheWindowEndsNoEntry) {
    // an emptied start frequency reports when it is left, not when a window opens
    TypeInto(Edit("fInit"), "");
    // The one box raised by emptying the entry is cleared, so the checks below see only boxes
    // raised by opening a window.
    ASSERT_EQ(Boxes.size(), 1u);
    Boxes.clear();
    OpenAndClose(GetParam(), [&](QWidget&) { EXPECT_TRUE(Boxes.empty()); });
    EXPECT_TRUE(Boxes.empty());
    ASSERT_EQ(QApplication::focusWidget(), Edit("fInit"));
    QTest::keyClicks(Edit("fInit"), "440");

    // nor does an open memory name commit
    G().PopupMenus[1]->actions().at(1)->trigger();
    QLineEdit* Name = Edit("Mem2Edit");
    QTest::keyClicks(Name, "Sw");
    OpenAndClose(GetParam(), [&](QWidget&) {
        EXPECT_TRUE(Name->isVisible());
        EXPECT_EQ(App->Memories[2].Name(), "Memory 2");
    });
    ASSERT_EQ(QApplication::focusWidget(), Name);
    // With the name editor focused, Return commits the name rather than pressing btnON.
    EXPECT_FALSE(W<QPushButton>("btnON")->isDefault());
    QTest::keyClicks(Name, "eep");
    QTest::keyClick(Name, Qt::Key_Return);
    EXPECT_EQ(App->Memories[2].Name(), "Sweep");
    EXPECT_TRUE(Boxes.empty());
}

// Names each instance after its dialog through PrintTo.
INSTANTIATE_TEST_SUITE_P(Dialogs, TTie, ::testing::Values(TWaiting::Settings, TWaiting::About, TWaiting::Export),
                         [](const ::testing::TestParamInfo<TWaiting>& I) {
                             std::ostringstream Os;
                             PrintTo(I.param, &Os);
                             return Os.str();
                         });

// DialogMinimised minimises the dialog before the main window is chosen, so the dialog must also
// come back from minimised.
struct THandOver {
    const char* Name;
    TWaiting Waiting;
    bool DialogMinimised;  // alone, as some window managers allow
};
void PrintTo(const THandOver& C, std::ostream* Os) { *Os << C.Name; }

class THandOverTest : public TDialogWindows, public ::testing::WithParamInterface<THandOver> {};

TEST_P(THandOverTest, ChoosingTheMainWindowBringsBackTheDialogWithTheKeyboardAndItsKeys) {
    const THandOver& C = GetParam();
    WhileShown(C.Waiting, [&](QWidget& D) {
        // The count is reset inside the check, so only an activation after the dialog has shown
        // counts.
        MainActivations.Count = 0;
        if (C.DialogMinimised) {
            D.showMinimized();
            ASSERT_TRUE(D.isMinimized());
        }
        G().activateWindow();
        ASSERT_TRUE(HandsOverTo(D));
        EXPECT_FALSE(G().isEnabled());
        // Return presses "Close" or "OK", Escape cancels the export
        QTest::keyClick(QApplication::focusWidget(), C.Waiting == TWaiting::Export ? Qt::Key_Escape : Qt::Key_Return);
    });
    EXPECT_FALSE(Dialog(C.Waiting).isVisible());
    EXPECT_TRUE(G().isEnabled());
    if (C.Waiting == TWaiting::Settings) {
        EXPECT_EQ(StoredInteger("Fs"), 2);  // "Close", not the close box
    }
    if (C.Waiting == TWaiting::Export) {
        EXPECT_EQ(App->Synth.SampleIndex, 10000);  // cancelled at the first report
        EXPECT_FALSE(QFile::exists(Out.filePath("x.wav")));
    }
    EXPECT_TRUE(Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, THandOverTest,
    ::testing::Values(THandOver{"Settings", TWaiting::Settings, false},
                      THandOver{"SettingsMinimised", TWaiting::Settings, true},
                      THandOver{"About", TWaiting::About, false},
                      THandOver{"AboutMinimised", TWaiting::About, true},
                      THandOver{"Export", TWaiting::Export, false},
                      THandOver{"ExportMinimised", TWaiting::Export, true}),
    [](const ::testing::TestParamInfo<THandOver>& I) { return std::string(I.param.Name); });

// Each dialog is checked twice. First it opens at its design position, fitted into the screen.
// Then a position set by the user within the area is kept as it stands.
TEST_F(TDialogWindows, SettingsAndAboutOpenWhollyOnTheMainWindowsScreen) {
    const QRect Area = G().screen()->availableGeometry();
    for (TWaiting Which : {TWaiting::Settings, TWaiting::About}) {
        const bool Settings = Which == TWaiting::Settings;
        const QPoint Design = Settings ? QPoint(776, 198) : QPoint(496, 167);
        QRect Shown;
        WhileShown(Which, [&](QWidget& D) { Shown = D.frameGeometry(); });
        EXPECT_TRUE(Area.contains(Shown)) << Settings;
        // The shown frame size is used with the design position, because the frame's margins are
        // known only once the dialog shows.
        EXPECT_EQ(Shown.topLeft(), FitIntoArea(QRect(Design, Shown.size()), Area)) << Settings;
        Dialog(Which).close();
        // where the user put it, where that lies on the screen
        Dialog(Which).move(Area.topLeft() + QPoint(5, 6));
        WhileShown(Which, [&](QWidget& D) { EXPECT_EQ(D.pos(), Area.topLeft() + QPoint(5, 6)) << Settings; });
        Dialog(Which).close();
    }
}

// Which window the help window gives the keyboard back to when it closes.
enum class TAsker { MainWindow, Settings, About, MainWindowThenAbout };

// Which window asks for help and therefore must get the keyboard back when the help window closes.
struct THelpCase {
    const char* Name;
    TAsker Asker;
};
void PrintTo(const THelpCase& C, std::ostream* Os) { *Os << C.Name; }

class THelpClose : public TDialogWindows, public ::testing::WithParamInterface<THelpCase> {};

TEST_P(THelpClose, GivesTheKeyboardBackToTheWindowThatAskedIfItStillShows) {
    const TAsker A = GetParam().Asker;
    QWidget* Asker = &G();
    if (A == TAsker::Settings || A == TAsker::About) {
        Asker = &Dialog(A == TAsker::Settings ? TWaiting::Settings : TWaiting::About);
        W<QAction>(A == TAsker::Settings ? "CompatibilitySettings1" : "About1")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Asker; }));
        // The help button of the dialog that is open asks for its context.
        QTest::mouseClick(Asker->findChild<QPushButton*>(A == TAsker::Settings ? "HelpButton" : "AboutHelp"),
                          Qt::LeftButton);
    } else {
        W<QAction>("Help2")->trigger();
    }
    THelpWindow* H = HelpWindow();
    ASSERT_TRUE(H);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == H; }));
    QWidget* Expected = Asker;
    // While the help window shows, the main window opens the about box. The about box then has to
    // take the keyboard back, because the main window is disabled while it waits.
    if (A == TAsker::MainWindowThenAbout) {
        // the main window asked, then waits for the about box: that takes it
        W<QAction>("About1")->trigger();
        Expected = App->frmAbout.get();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Expected; }));
        H->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == H; }));
    }

    H->close();
    // The window that asked becomes active again and is still visible.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Expected; }));
    EXPECT_FALSE(H->isVisible());
    EXPECT_TRUE(Expected->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Askers, THelpClose,
                         ::testing::Values(THelpCase{"MainWindow", TAsker::MainWindow},
                                           THelpCase{"Settings", TAsker::Settings},
                                           THelpCase{"About", TAsker::About},
                                           THelpCase{"MainWindowThenAbout", TAsker::MainWindowThenAbout}),
                         [](const ::testing::TestParamInfo<THelpCase>& I) { return std::string(I.param.Name); });

} // namespace
} // namespace zelvo::test
