// Entering values into the fields of the oscillator shown.
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <cmath>
#include <functional>
#include <map>

#include "app_fixture.h"

namespace zelvo::test {
namespace {

float Gain(long double Db) { return StoreF32(std::pow(10.0L, Db / 20.0L)); }

// Each test starts with the application running and its window shown, so fields, tabs and records
// can be used at once.
class TEntry : public TAppFixture {
protected:
    void SetUp() override {
        TAppFixture::SetUp();
        StartApp();
        ShowWindow();
    }
};

// A start frequency that is no number is reported as soon as it is typed. The record keeps the
// last good value. Leaving the field with the same text reports it a second time.
TEST_F(TEntry, EmptyingTheStartFrequencyReportsAtOnceAndAgainOnLeaving) {
    TypeInto(Edit("fInit"), "1234");
    EXPECT_EQ(+Rec(0).FreqInit, 1234.0f);
    EXPECT_TRUE(Boxes.empty());
    TypeInto(Edit("fInit"), "");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Error);
    EXPECT_EQ(Boxes[0].Caption, "Zelvo 1.0");
    EXPECT_EQ(Boxes[0].Text, "'' is not a valid floating point value.");
    EXPECT_EQ(+Rec(0).FreqInit, 1234.0f);
    LeaveField();
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].Text, "'' is not a valid floating point value.");
    EXPECT_EQ(+Rec(0).FreqInit, 1234.0f);
}

// The largest float is about 3.4e38, so "1e39" cannot be stored and is reported as an overflow,
// while the texts typed before it were stored.
TEST_F(TEntry, TooLargeAFrequencyReportsTheOverflow) {
    TypeInto(Edit("fFinal"), "1e39");
    ASSERT_FALSE(Boxes.empty());
    EXPECT_EQ(Boxes.back().Text, "Floating point overflow.");
    EXPECT_EQ(+Rec(0).FreqFinal, 1000.0f);  // "1e3", the last text that fitted
}

// The summand, unlike a frequency, shows no box for empty text and keeps 7. Switching away and
// back reloads the field from the record, which proves the 7 is stored.
TEST_F(TEntry, EmptyingTheSummandIsSilentAndTheNextLoadShowsTheLastNumber) {
    ClickTab(1);
    TypeInto(Edit("fSummand"), "7");
    TypeInto(Edit("fSummand"), "");
    LeaveField();
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(+Rec(1).Summand, 7.0f);
    ClickTab(0);
    ClickTab(1);
    EXPECT_EQ(Edit("fSummand")->text(), "7");
}

TEST_F(TEntry, IgnoredFieldsKeepTheirValueForTextThatIsNoNumber) {
    ClickTab(1);
    // Each case pairs a field with a captureless lambda that reads the record member it writes;
    // such lambdas convert to the plain function pointer.
    struct TCase {
        const char* Field;
        float (*Value)(const TOscRecord&);
    } Cases[] = {{"fSummand", [](const TOscRecord& R) -> float { return R.Summand; }},
                 {"fFactor", [](const TOscRecord& R) -> float { return R.Factor; }},
                 {"PhaseEdit", [](const TOscRecord& R) -> float { return R.PhaseDeg; }}};
    for (const TCase& C : Cases) {
        // "12" is typed first so that each field holds a known number before the text that fails
        // to parse.
        TypeInto(Edit(C.Field), "12");
        TypeInto(Edit(C.Field), "12x");
        LeaveField();
        // Streaming the field's name into the expectation tells which case failed.
        EXPECT_EQ(C.Value(Rec(1)), 12.0f) << C.Field;
    }
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(TEntry, BothSeparatorsAreRead) {
    ClickTab(1);
    for (const char* Text : {"1,5", "1.5"}) {
        // Typing "0" first means 1.5 can only come from parsing the second text, not from the
        // previous case.
        TypeInto(Edit("fSummand"), "0");
        TypeInto(Edit("fSummand"), Text);
        EXPECT_EQ(+Rec(1).Summand, 1.5f) << Text;
    }
}

// A loaded field shows its stored float with 15 significant digits: 0.1f shows as
// "0.100000001490116" and 1000.7f as "1000.70001220703". Each of these texts parses back to the
// same float, while the amplitude shows its whole number of dB.
TEST_F(TEntry, ShownNumbersReadBackToTheSameValue) {
    ClickTab(1);
    TypeInto(Edit("fSummand"), "0.1");
    TypeInto(Edit("fInit"), "1000.7");
    TypeInto(Edit("txtAInit"), "-6");
    EXPECT_EQ(+Rec(1).GainInit, Gain(-6));
    EXPECT_NEAR(Rec(1).GainInit, 0.501187, 1e-6);
    LeaveField();
    // Leaving tab 1 and coming back reloads every field from record 1.
    ClickTab(0);
    ClickTab(1);
    EXPECT_EQ(Edit("fSummand")->text(), "0.100000001490116");
    EXPECT_EQ(Edit("fInit")->text(), "1000.70001220703");
    EXPECT_EQ(Edit("txtAInit")->text(), "-6");
    EXPECT_EQ(+Rec(1).Summand, 0.1f);
    EXPECT_EQ(+Rec(1).FreqInit, 1000.7f);
    EXPECT_EQ(+Rec(1).GainInit, Gain(-6));
}

// Each case gives the typed text, the gain stored while typing, the text shown after leaving, and
// the gain stored after leaving. The cases show rounding to whole dB (-3.5 to -4, -0.4 to 0) and
// clamping to 0..-100 (5 to 0, -150 to -100). A text that is no number shows 0 with gain 1.
TEST_F(TEntry, AmplitudeIsStoredAsTypedAndTidiedOnLeaving) {
    struct TCase {
        const char* Typed;
        float WhileTyping;  // NaN: nothing stored, the gain before stands
        const char* Shown;
        float Left;
    } Cases[] = {
        {"-6", Gain(-6), "-6", Gain(-6)},
        {"5", Gain(5), "0", 1.0f},
        {"-3.5", Gain(-3.5), "-4", Gain(-4)},
        {"abc", NAN, "0", 1.0f},
        {"-150", Gain(-150), "-100", Gain(-100)},
        {"-", NAN, "0", 1.0f},
        {"-0.4", Gain(-0.4), "0", 1.0f},
    };
    auto* A = Edit("txtAInit");
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Typed);
        // Starting each case from -20 dB makes Before a known gain that differs from every
        // expected result.
        TypeInto(A, "-20");
        const float Before = Rec(0).GainInit;
        TypeInto(A, C.Typed);
        EXPECT_EQ(+Rec(0).GainInit, std::isnan(C.WhileTyping) ? Before : C.WhileTyping);
        LeaveField();
        EXPECT_EQ(A->text(), C.Shown);
        EXPECT_EQ(+Rec(0).GainInit, C.Left);
    }
    EXPECT_TRUE(Boxes.empty());
}

// A click 4 px below the top of an up-down control steps up, and one 4 px above its bottom steps
// down. The amplitude spinner stops at 0 and -100, and the start frequency spinner stops at 22050
// and 10. Typed values beyond these limits are still stored.
TEST_F(TEntry, SpinnersStepByOneWithinTheirRange) {
    auto* Down5 = W<TUpDown>("UpDown5");
    auto ClickDown = [](TUpDown* U) { QTest::mouseClick(U, Qt::LeftButton, {}, QPoint(8, U->height() - 4)); };
    auto ClickUp = [](TUpDown* U) { QTest::mouseClick(U, Qt::LeftButton, {}, QPoint(8, 4)); };

    ClickDown(Down5);
    EXPECT_EQ(Edit("txtAInit")->text(), "-1");
    EXPECT_EQ(+Rec(0).GainInit, Gain(-1));
    ClickUp(Down5);
    ClickUp(Down5);  // 0 is the top
    EXPECT_EQ(Edit("txtAInit")->text(), "0");
    TypeInto(Edit("txtAInit"), "-100");
    ClickDown(Down5);
    EXPECT_EQ(Edit("txtAInit")->text(), "-100");

    auto* Up7 = W<TUpDown>("UpDown7");
    ClickUp(Up7);
    EXPECT_EQ(Edit("fInit")->text(), "1001");
    EXPECT_EQ(+Rec(0).FreqInit, 1001.0f);
    // The arrow keys in the field step as the spinner does: 1001 down twice gives 999.
    QTest::keyClick(Edit("fInit"), Qt::Key_Down);
    QTest::keyClick(Edit("fInit"), Qt::Key_Down);
    EXPECT_EQ(+Rec(0).FreqInit, 999.0f);
    TypeInto(Edit("fInit"), "22050");
    ClickUp(Up7);
    EXPECT_EQ(Edit("fInit")->text(), "22050");
    TypeInto(Edit("fInit"), "10");
    ClickDown(Up7);
    EXPECT_EQ(Edit("fInit")->text(), "10");
    // the spinner limits only its own steps
    TypeInto(Edit("fInit"), "30000");
    EXPECT_EQ(+Rec(0).FreqInit, 30000.0f);
    EXPECT_TRUE(Boxes.empty());
}

// After each kind of load, every field shows its text with the cursor at 0, so a long text such as
// "1000.70001220703" starts at its beginning. The first load switches tabs; the second calls
// MemStore(1) and then clicks Mem1.
TEST_F(TEntry, LoadedTextsShowFromTheirBeginning) {
    struct TCase {
        const char* Field;
        const char* Typed;
        const char* Shown;
    } Cases[] = {
        {"fInit", "1000.7", "1000.70001220703"},    {"fFinal", "1234.56", "1234.56005859375"},
        {"fSummand", "0.1", "0.100000001490116"},    {"fFactor", "1.3", "1.29999995231628"},
        {"PhaseEdit", "33.3", "33.2999992370605"},   {"txtAInit", "-55", "-55"},
    };
    // The loads run in order, and each must leave tab 2 current before the fields are checked.
    const std::function<void()> Loads[] = {
        [this] {
            ClickTab(0);
            ClickTab(2);
        },
        [this] {
            G().MemStore(1);
            QTest::mouseClick(W<QPushButton>("Mem1"), Qt::LeftButton);  // recalls and shows the last tab
        },
    };
    ClickTab(2);
    for (const TCase& C : Cases)
        TypeInto(Edit(C.Field), C.Typed);
    // Leaving the last field tidies the amplitude text before either load runs.
    LeaveField();
    for (size_t L = 0; L < std::size(Loads); ++L) {
        Loads[L]();
        ASSERT_EQ(Tabs()->currentIndex(), 2);
        for (const TCase& C : Cases) {
            EXPECT_EQ(Edit(C.Field)->text(), C.Shown) << C.Field << " load " << L;
            EXPECT_EQ(Edit(C.Field)->cursorPosition(), 0) << C.Field << " load " << L;
        }
    }
    EXPECT_TRUE(Boxes.empty());
}

// A spinner step starts from the number the field shows, and goes up to the next whole number or
// down to the one below. So 440.5 steps to 441 or 440, -6.5 to -6 or -7, and -0.5 up to 0. A comma
// is read like a dot.
TEST_F(TEntry, SpinnersStepFromTheValueTheFieldShows) {
    struct TCase {
        const char* Field;
        const char* Before;  // typed first: the oscillator holds it
        const char* Typed;
        int Step;
        const char* Shown;
        float Stored;  // GainInit for the amplitude in dB, else the frequency
    } Cases[] = {
        {"fInit", "1000", "440.5", +1, "441", 441},
        {"fInit", "1000", "440.5", -1, "440", 440},
        {"fInit", "1000", "440,5", +1, "441", 441},
        {"fInit", "1000", "440", +1, "441", 441},
        {"fFinal", "1000", "99.9", -1, "99", 99},
        {"txtAInit", "0", "-6.5", -1, "-7", Gain(-7)},
        {"txtAInit", "0", "-6.5", +1, "-6", Gain(-6)},
        {"txtAInit", "0", "-0.5", +1, "0", 1.0f},
        // a text that is no number steps from the value the oscillator holds
        {"fInit", "300", "abc", +1, "301", 301},
        {"txtAInit", "-20", "-", -1, "-21", Gain(-21)},
        {"txtAInit", "-20", "x", +1, "-19", Gain(-19)},
    };
    // Maps each tested field to the up-down control that steps it.
    const std::map<QString, const char*> Spinner = {
        {"fInit", "UpDown7"}, {"fFinal", "UpDown8"}, {"txtAInit", "UpDown5"}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Field) + " " + C.Typed + (C.Step > 0 ? " up" : " down"));
        // the spinners are shared by the tabs: one was used on the first tab
        ClickTab(0);
        // The up arrow on tab 0 steps record 0's start frequency, so this case on tab 1 must step
        // from its own field and not from that use.
        QTest::keyClick(Edit("fInit"), Qt::Key_Up);
        ClickTab(1);
        TypeInto(Edit(C.Field), C.Before);
        TypeInto(Edit(C.Field), C.Typed);
        auto* U = W<TUpDown>(Spinner.at(C.Field));
        // The y position picks the upper half to step up or the lower half to step down, as in
        // SpinnersStepByOneWithinTheirRange.
        QTest::mouseClick(U, Qt::LeftButton, {}, QPoint(8, C.Step > 0 ? 4 : U->height() - 4));
        EXPECT_EQ(Edit(C.Field)->text(), C.Shown);
        // Picks the record member the case's field writes: the gain for the amplitude, otherwise
        // the start or final frequency.
        const float Stored = C.Field == std::string("txtAInit") ? Rec(1).GainInit
                             : C.Field == std::string("fInit") ? Rec(1).FreqInit
                                                                : Rec(1).FreqFinal;
        EXPECT_EQ(Stored, C.Stored);
        LeaveField();
        // Typing a non-number into a frequency field shows boxes, so the list is emptied before
        // the next case.
        Boxes.clear();
    }
    // the arrow keys in the field step by the same rule
    TypeInto(Edit("fInit"), "440.5");
    // 440.5 with the down arrow gives 440, the same result as the spinner's down step in the
    // table.
    QTest::keyClick(Edit("fInit"), Qt::Key_Down);
    EXPECT_EQ(Edit("fInit")->text(), "440");
}

// Gain(100000) is 10^5000, which no float holds, so inserting the whole text at once stores
// nothing. Typed key by key, "100" gives 10^5, which is stored, while "1000" would need 10^50,
// beyond about 3.4e38.
TEST_F(TEntry, AnAmplitudeWhoseGainOverflowsLeavesTheGainAsItWas) {
    auto* A = Edit("txtAInit");
    TypeInto(A, "-20");
    // pasted at once: beyond the extended range
    A->selectAll();
    A->insert("100000");
    EXPECT_EQ(+Rec(0).GainInit, Gain(-20));
    // typed: "100" is the last text whose gain fits
    TypeInto(A, "100000");
    EXPECT_EQ(+Rec(0).GainInit, Gain(100));
    // Even after F5 with the overflowing text in the field, no box has been shown.
    QTest::keyClick(A, Qt::Key_F5);
    EXPECT_TRUE(Boxes.empty());
}

// A right-click gives no list and no tab the focus, so Enter still presses ON.
TEST_F(TEntry, ARightClickOnAListOrATabLeavesTheFocusWhereItWas) {
    QSignalSpy On(W<QPushButton>("btnON"), &QPushButton::clicked);
    TypeInto(Edit("fInit"), "440");
    for (QWidget* Control : std::initializer_list<QWidget*>{W<QComboBox>("WaveForm"), W<QComboBox>("WaveDevice"),
                                                           Tabs()}) {
        SCOPED_TRACE(Control->objectName().toStdString());
        // A right-click at half the control's height lands inside each combo box and on the tab
        // bar.
        QTest::mouseClick(Control, Qt::RightButton, {}, QPoint(8, Control->height() / 2));
        EXPECT_EQ(QApplication::focusWidget(), Edit("fInit"));
    }
    // The focus is still the frequency field, so Return goes there and presses ON.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(On.count(), 1);
    EXPECT_EQ(+Rec(0).FreqInit, 440.0f);
}

// In a field, Ctrl+X acts as the window's exit shortcut and emits Closed instead of cutting text.
// The text and the stored frequency stay 440.
TEST_F(TEntry, CtrlXExitsWhileAFieldHasTheFocus) {
    QSignalSpy Closed(&G(), &TGenerator::Closed);
    TypeInto(Edit("fInit"), "440");
    Edit("fInit")->selectAll();
    QTest::keyClick(Edit("fInit"), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Closed.count(), 1);
    EXPECT_EQ(Edit("fInit")->text(), "440");
    EXPECT_EQ(+Rec(0).FreqInit, 440.0f);
    EXPECT_EQ(StoredInteger("WaveDevice"), 0);
    // keys that are no shortcut of the window stay the field's
    QTest::keyClick(Edit("fInit"), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(Edit("fInit"), Qt::Key_End);
    QTest::keyClick(Edit("fInit"), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Edit("fInit")->text(), "440440");
    EXPECT_TRUE(Boxes.empty());
}

// A field left for a button by the mouse reports what it holds once: the
// window coming back after the box is no second leave.
TEST_F(TEntry, AFieldLeftForAButtonReportsItsErrorOnce) {
    // The empty frequency shows one box through the interceptor. Removing the interceptor then
    // lets the next box be a real modal QMessageBox.
    TypeInto(Edit("fInit"), "");
    ASSERT_EQ(Boxes.size(), 1u);
    TMessageBoxes::SetInterceptor(nullptr);
    int Shown = 0;
    // The timer accepts any modal box and otherwise makes the main window active again. It counts
    // the boxes in Shown, and setting a valid text at the third box stops a repeating sequence so
    // the test can end.
    QTimer Closer;
    QObject::connect(&Closer, &QTimer::timeout, [&] {
        if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (++Shown >= 3)
                Edit("fInit")->setText("440");  // ends a loop of boxes
            Box->accept();
        } else if (QApplication::activeWindow() != &G()) {
            G().activateWindow();  // as the window manager does when the box goes
        }
    });
    // An interval of 0 fires on every pass of the event loop, including the loop of a box shown
    // modally.
    Closer.start(0);
    QTest::mouseClick(W<QPushButton>("btnPause"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &G(); }));
    // The extra 50 ms gives any second leave time to raise a box before Shown is checked.
    QTest::qWait(50);
    Closer.stop();
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(QApplication::focusWidget(), W<QPushButton>("btnPause"));
}

// The menu bar taking the keyboard (Alt and a menu's letter) is no move to
// another control: the field is neither left nor entered.
TEST_F(TEntry, AMenuOpenedByItsKeyLeavesTheFieldAlone) {
    TypeInto(Edit("fInit"), "");
    ASSERT_EQ(Boxes.size(), 1u);
    auto* Help = W<QMenu>("Help1");
    QTest::keyClick(Edit("fInit"), Qt::Key_H, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Help->isVisible(); }));
    // The first Escape closes the Help menu and the second leaves the menu bar, so the focus
    // should go back to the field.
    QTest::keyClick(Help, Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), Edit("fInit"));

    ClickTab(1);
    Edit("fSummand")->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(+Rec(1).ModeAdd, 1);
    // ModeAdd is cleared by hand so that a renewed entry into the summand, which stores add mode,
    // would show up as 1.
    Rec(1).ModeAdd = 0;  // an entry would store it again
    QTest::keyClick(Edit("fSummand"), Qt::Key_F, Qt::AltModifier);
    QTest::keyClick(W<QMenu>("File1"), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), Edit("fSummand"));
    EXPECT_EQ(+Rec(1).ModeAdd, 0) << "the summand was entered again";
}

// Mode returns the record's flags in the order independent, add, multiply.
TEST_F(TEntry, ModeIsStoredByMouseAndByEnteringTheRelationFields) {
    ClickTab(1);
    auto* Add = W<QRadioButton>("RadioAdd");
    auto* Independent = W<QRadioButton>("RadioIndependent");
    auto Mode = [this] { return std::vector<int>{Rec(1).ModeIndependent, Rec(1).ModeAdd, Rec(1).ModeMultiply}; };

    // A click at x = 6 and half the height lands on the radio button itself.
    QTest::mouseClick(Add, Qt::LeftButton, {}, QPoint(6, Add->height() / 2));
    EXPECT_EQ(Mode(), (std::vector<int>{0, 1, 0}));

    // Tab from the summand into the factor field
    Edit("fSummand")->setFocus(Qt::MouseFocusReason);
    // Tabbing into the factor field stores multiply mode and checks its button, without a mouse
    // click on it.
    QTest::keyClick(Edit("fSummand"), Qt::Key_Tab);
    ASSERT_TRUE(Edit("fFactor")->hasFocus());
    EXPECT_TRUE(W<QRadioButton>("RadioMultiply")->isChecked());
    EXPECT_EQ(Mode(), (std::vector<int>{0, 0, 1}));

    // the keyboard alone checks a button on the screen but stores nothing
    W<QRadioButton>("RadioMultiply")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(W<QRadioButton>("RadioMultiply"), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(Independent->isChecked());
    EXPECT_EQ(Mode(), (std::vector<int>{0, 0, 1}));

    // Only a mouse click stores the mode the keyboard had checked.
    QTest::mouseClick(Independent, Qt::LeftButton, {}, QPoint(6, Independent->height() / 2));
    EXPECT_EQ(Mode(), (std::vector<int>{1, 0, 0}));

    // a load shows the record's mode again
    ClickTab(2);
    // Reloading tab 1 checks the button for the stored mode (independent) again.
    ClickTab(1);
    EXPECT_TRUE(Independent->isChecked());
}

// Each way of changing a check box stores its state in record 0: Space on a focused box, a mouse
// click, and setChecked from code.
TEST_F(TEntry, CheckBoxesStoreEveryChangeOfState) {
    auto* Log = W<QCheckBox>("Logarithmic");
    Log->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Log, Qt::Key_Space);
    EXPECT_EQ(+Rec(0).LogSweep, 1);
    QTest::mouseClick(W<QCheckBox>("RightTick"), Qt::LeftButton, {}, QPoint(6, 7));
    EXPECT_EQ(+Rec(0).RightOn, 0);
    W<QCheckBox>("Bidirectional")->setChecked(true);  // from code as well
    EXPECT_EQ(+Rec(0).BiDir, 1);
}

// The record is set to 5 directly. Setting the text the field already shows leaves 5, while a
// different text is stored.
TEST_F(TEntry, GivingAFieldTheTextItShowsRunsNothing) {
    Rec(0).FreqInit = 5.0f;
    Edit("fInit")->setText("1000");
    EXPECT_EQ(+Rec(0).FreqInit, 5.0f);
    Edit("fInit")->setText("1001");
    EXPECT_EQ(+Rec(0).FreqInit, 1001.0f);
}

// Return in a field clicks ON; with OFF focused, Return clicks OFF and ON's count stays 1.
TEST_F(TEntry, EnterPressesOnUnlessAnotherButtonHasTheFocus) {
    QSignalSpy On(W<QPushButton>("btnON"), &QPushButton::clicked);
    QSignalSpy Off(W<QPushButton>("btnOFF"), &QPushButton::clicked);
    Edit("fInit")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Edit("fInit"), Qt::Key_Return);
    EXPECT_EQ(On.count(), 1);
    W<QPushButton>("btnOFF")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(W<QPushButton>("btnOFF"), Qt::Key_Return);
    EXPECT_EQ(Off.count(), 1);
    EXPECT_EQ(On.count(), 1);
}

// Follows nextInFocusChain from Duration and collects each named widget that is visible, enabled
// and takes tab focus. The walk stops back at the start, or at 60 names if the chain does not lead
// back.
TEST_F(TEntry, TabOrderFollowsTheLayout) {
    ClickTab(1);
    QStringList Order;
    QWidget* First = Edit("Duration");
    QWidget* Cur = First;
    do {
        const bool Reachable = (Cur->focusPolicy() & Qt::TabFocus) && Cur->isVisible() && Cur->isEnabled();
        if (Reachable && !Cur->objectName().isEmpty())
            Order << Cur->objectName();
        Cur = Cur->nextInFocusChain();
    } while (Cur != First && Order.size() < 60);
    const QStringList Expected = {"Duration", "Loop", "WaveDevice", "AddOscButton", "TabControl1Tabs",
                                  "RadioIndependent", "RadioAdd", "RadioMultiply", "txtAInit", "LeftTick",
                                  "RightTick", "PhaseEdit", "WaveForm", "fSummand", "fFactor", "fInit",
                                  "Logarithmic", "Bidirectional", "fFinal", "btnON", "btnPause", "btnOFF",
                                  "Mem1", "Mem2", "Memory3", "Memory4", "btnRemoveOsc"};
    EXPECT_EQ(Order, Expected);
}

// Makes German the default locale before the application starts, so the application writes numbers
// with a decimal comma.
class TCommaLocale : public TAppFixture {
protected:
    void SetUp() override {
        TAppFixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        StartApp();
        ShowWindow();
    }
};

TEST_F(TCommaLocale, NumbersAreWrittenWithTheCommaAndReadWithEither) {
    EXPECT_TRUE(Boxes.empty());  // the layout's texts give the defaults here too
    ClickTab(1);
    TypeInto(Edit("fSummand"), "0,1");
    EXPECT_EQ(+Rec(1).Summand, 0.1f);
    TypeInto(Edit("fFactor"), "2.5");
    EXPECT_EQ(+Rec(1).Factor, 2.5f);
    TypeInto(Edit("txtAInit"), "-3,5");
    LeaveField();
    // -3,5 is read with the comma and tidied to -4, as -3.5 is with the dot.
    EXPECT_EQ(Edit("txtAInit")->text(), "-4");
    ClickTab(0);
    ClickTab(1);
    EXPECT_EQ(Edit("fSummand")->text(), "0,100000001490116");
    EXPECT_EQ(Edit("fFactor")->text(), "2,5");
    TypeInto(Edit("fInit"), "1.2.3");
    ASSERT_FALSE(Boxes.empty());
    // The message shows the typed dots as commas.
    EXPECT_EQ(Boxes.back().Text, "'1,2,3' is not a valid floating point value.");
}

} // namespace
} // namespace zelvo::test
