/*
 * Implements the main window, where one set of controls edits the oscillator record of the
 * selected tab in Synth.Oscillators. A tab change runs TabControl1Change, which loads that record
 * into the fields. Changes to a field's text and exits from a field run StoreNumber and similar
 * handlers, which write the value back; the gain fields are read as decibels. FSelectingTab marks
 * tab changes made by code, so the currentChanged handler skips them, and FLoadingGainFinal stops
 * a load of aFinal from being stored again. Adding and removing oscillators keeps the tab bar,
 * TabImages, both remove menus and Synth.OscCount/LastOsc in step. FFocusKept tracks the focused
 * control so that focus can return when the window is re-enabled.
 */
#include "app/tgenerator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QTabBar>
#include <cmath>

#include "app/ansi_text.h"
#include "app/dialog_window.h"
#include "app/message_box.h"
#include "app/strings.h"
#include "app/tfrmsettings.h"
#include "app/widgets.h"
#include "audio/audio_io.h"
#include "platform/error_sink.h"
#include "platform/registry.h"
#include "platform/wave_out.h"
#include "synth/number_text.h"
#include "ui_tgenerator.h"

// The bitmaps live in a static library: their registration must be pulled in.
static void InitZelvoResources() { Q_INIT_RESOURCE(zelvo); }

namespace zelvo {

// Takes the first character of the locale's decimal point and falls back to '.' when it is empty
// or outside ASCII: a locale using ',' gives ',', while a separator beyond 127 gives '.'.
char LocaleDecimalSeparator() {
    const QString Point = QLocale().decimalPoint();
    const QChar C = Point.isEmpty() ? QLatin1Char('.') : Point.at(0);
    return C.unicode() > 0 && C.unicode() < 128 ? static_cast<char>(C.unicode()) : '.';
}

// A function-local static, so every caller shares one string; returning a reference lets
// CompatibilitySettings1Click assign it.
QString& ApplicationHelpFile() {
    static QString HelpFile;
    return HelpFile;
}

QString LocateHelpFile(const QString& ProgramFolder) {
    const QDir Folder(ProgramFolder);
    // The candidate beside the program is checked first, so a build tree wins over an installed
    // copy.
    const QString Beside = Folder.filePath(str::Q(str::HelpFileName));
    if (QFileInfo::exists(Beside))
        return Beside;
    // ZELVO_DATA_FROM_BIN: the installed data folder as seen from the installed program
    const QString Installed =
        QDir::cleanPath(Folder.filePath(QStringLiteral(ZELVO_DATA_FROM_BIN "/") + str::Q(str::HelpFileName)));
    return QFileInfo::exists(Installed) ? Installed : Beside;
}

// Qt refuses to uncheck the checked button of an auto-exclusive group, so exclusivity is switched
// off for that one call and restored afterwards.
void SetRadioChecked(QRadioButton* Button, bool Checked) {
    if (Checked) {
        Button->setChecked(true);
    } else if (Button->isChecked()) {
        Button->setAutoExclusive(false);
        Button->setChecked(false);
        Button->setAutoExclusive(true);
    }
}

namespace {

// Order matches the waveform codes 0 to 4; each name is also the resource file under ":/bitmaps/"
// that FormCreate loads.
const char* const BitmapNames[5] = {"SINE", "SQUARE", "TRIANGULAR", "WHITE", "PINK"};

// The oscillator number in a remove item's caption ("Osc 7" gives 7), 0 when
// the caption names none.
int OscNumberOf(const QAction* Item) {
    if (!Item)
        return 0;
    QString Caption = Item->text();
    // Accelerator marks are removed so that an '&' in a caption does not stop the prefix from
    // matching.
    Caption.remove(QLatin1Char('&'));
    const QString Prefix = str::Q(str::OscPrefix);
    if (!Caption.startsWith(Prefix))
        return 0;
    bool Ok = false;
    // The rest after the prefix must be a whole integer once trimmed; anything else, such as a
    // trailing letter, makes toInt fail and gives 0.
    const int N = Caption.mid(Prefix.size()).trimmed().toInt(&Ok);
    return Ok ? N : 0;
}

} // namespace

TGenerator::TGenerator(TSynth& S, TMemoryBank& M, QWidget* Parent)
    : QMainWindow(Parent), ui(std::make_unique<Ui::TGenerator>()), Synth(S), Memories(M) {
    // Resources are registered before anything, FormCreate included, reads pixmaps from
    // ":/bitmaps/".
    InitZelvoResources();
    ui->setupUi(this);

    // a single border: no maximise box, no resizing; the client area is the central widget
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // the window follows the menu bar's real height, known only once it is polished
    ui->centralwidget->setFixedSize(491, 384);
    // With a fixed-size constraint the window takes its layout's size hint, so it grows with the
    // menu bar's height above the fixed central widget.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // the three tabs of the layout
    QTabBar* Tabs = ui->TabControl1->TabBar();
    // The flag stays set while the three starting tabs are added, so their currentChanged signals
    // count as changes made by code.
    FSelectingTab = true;
    Tabs->addTab(str::Q(str::FirstTab));
    // The starting tabs are the first one plus oscillators 2 and 3, matching the three images
    // FormCreate assigns and the two popRemove items below.
    Tabs->addTab(str::Q(str::OscPrefix) + QString::number(2));
    Tabs->addTab(str::Q(str::OscPrefix) + QString::number(3));
    Tabs->setCurrentIndex(0);
    FSelectingTab = false;
    QWidget::setTabOrder(ui->AddOscButton, Tabs);
    ui->TabControl1->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->Panel2->lower();

    // Each up-down is tied to the entry field it steps.
    ui->UpDown5->SetAssociate(ui->txtAInit);
    ui->UpDown6->SetAssociate(ui->aFinal);
    ui->UpDown7->SetAssociate(ui->fInit);
    ui->UpDown8->SetAssociate(ui->fFinal);
    // a step starts from the number the field shows; from a text that is none,
    // from the value of the oscillator shown, as a load would show it
    const auto StepFrom = [this](QLineEdit* Edit, QString (TGenerator::*Held)(const TOscRecord&) const) {
        return [this, Edit, Held]() -> std::optional<double> {
            // Both texts are built before the loop runs, the record's too. The first one that
            // parses wins: for a field showing "abc" and a record holding 440, the step starts
            // from 440.
            for (const QString& Text : {Edit->text(), (this->*Held)(Synth.Oscillators[TabIndex()])}) {
                try {
                    return IntlStrToFloat(Text);
                } catch (...) {
                }
            }
            // When neither text parses, the reader gives no value.
            return std::nullopt;
        };
    };
    ui->UpDown5->SetValueReader(StepFrom(ui->txtAInit, &TGenerator::GainInitText));
    ui->UpDown6->SetValueReader(StepFrom(ui->aFinal, &TGenerator::GainFinalText));
    ui->UpDown7->SetValueReader(StepFrom(ui->fInit, &TGenerator::FreqInitText));
    ui->UpDown8->SetValueReader(StepFrom(ui->fFinal, &TGenerator::FreqFinalText));

    // pop-up menus
    popRemove = new QMenu(this);
    popRemove->setObjectName(QStringLiteral("popRemove"));
    // Only the last item of each remove menu is ever deleted (see RemoveClick), so these two must
    // stay in tab order.
    popRemove->addAction(str::Q(str::OscPrefix) + QString::number(2))->setObjectName(QStringLiteral("Osc23"));
    popRemove->addAction(str::Q(str::OscPrefix) + QString::number(3))->setObjectName(QStringLiteral("Osc32"));
    ui->btnRemoveOsc->setContextMenuPolicy(Qt::CustomContextMenu);
    popTabs = new QMenu(this);
    popTabs->setObjectName(QStringLiteral("popTabs"));
    Closethistab1 = popTabs->addAction(str::Q(str::CloseThisTab));
    Closethistab1->setObjectName(QStringLiteral("Closethistab1"));
    QPushButton* MemButtons[4] = {ui->Mem1, ui->Mem2, ui->Memory3, ui->Memory4};
    const char* StoreNames[4] = {"Store", "Store2", "Store3", "Store4"};
    const char* RenameNames[4] = {"Rename", "Rename1", "Rename2", "Rename3"};
    // Each memory menu holds Store then Rename; BindHandlers depends on this order through
    // actions().at(0) and at(1).
    for (int I = 0; I < 4; ++I) {
        PopupMenus[I] = new QMenu(this);
        PopupMenus[I]->setObjectName(QStringLiteral("PopupMenu%1").arg(I + 1));
        QAction* Store = PopupMenus[I]->addAction(str::Q(str::StoreItem));
        Store->setObjectName(QString::fromLatin1(StoreNames[I]));
        if (I == 0)
            Store->setStatusTip(str::Q(str::StoreItemHint));
        PopupMenus[I]->addAction(str::Q(str::RenameItem))->setObjectName(QString::fromLatin1(RenameNames[I]));
        MemButtons[I]->setContextMenuPolicy(Qt::CustomContextMenu);
    }

    AudioOut1 = std::make_unique<TAudioOut>();
    // The output is set to 22050 frames per second.
    AudioOut1->SetFrameRate(22050);

    // The waveform list is owner-drawn through WaveFormDrawItem.
    ui->WaveForm->SetDrawItem([this](QPainter& Canvas, int Index, const QRect& Rect, bool Selected) {
        WaveFormDrawItem(Canvas, Index, Rect, Selected);
    });

    // Binding comes after popRemove, popTabs, Closethistab1 and PopupMenus exist, because the
    // bindings connect to their actions.
    BindHandlers();
    BindPlayback();
    BindMemories();
    FocusControlsByLeftClickOnly(*this);
    GiveShortcutsPriorityOverEdits(*this);
    // the control that has the focus, kept while another window has the keyboard
    // or a window that the main window waits for is up (disabling the main
    // window takes the focus from it)
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* Old, QWidget* Now) {
        if (Now && Now->window() == this) {
            // the window comes back with the focus moved on by code meanwhile
            // (OFF after a failed start): the control that had it was left
            if ((!Old || Old->window() != this) && FFocusKept && FFocusKept != Now) {
                QFocusEvent Left(QEvent::FocusOut, Qt::OtherFocusReason);
                QCoreApplication::sendEvent(FFocusKept, &Left);
            }
            // Whenever a control of this window gets the focus, it becomes the one to restore.
            FFocusKept = Now;
        } else if (!Now && isEnabled() && !focusWidget()) {
            // The focus has left every window while this one is enabled and holds no focused
            // control, so there is nothing to restore.
            FFocusKept = nullptr;
        } else if (Old && Old->window() == this && focusWidget()) {
            // the keyboard goes elsewhere from the window's control, which may have
            // taken it only now, from one whose exit opened the other window (Old
            // may even name that one, told late): that one has been left already
            FFocusKept = focusWidget();
        }
    });
    // Runs last, once AudioOut1 exists, because FormCreate sets its device.
    FormCreate();
}

TGenerator::~TGenerator() = default;

// Every handler runs behind the guard, so that no error crosses the event loop.
void TGenerator::BindHandlers() {
    // Turns a member handler into a slot that takes no arguments and runs inside GuardHandler.
    auto G = [this](void (TGenerator::*Method)()) {
        return [this, Method] { GuardHandler([this, Method] { (this->*Method)(); }); };
    };
    Ui::TGenerator* U = ui.get();

    connect(U->AddOscButton, &QPushButton::clicked, this, G(&TGenerator::AddOscButtonClick));
    connect(U->AddOscillator1, &QAction::triggered, this, G(&TGenerator::AddOscButtonClick));
    connect(U->btnRemoveOsc, &QPushButton::clicked, this, G(&TGenerator::btnRemoveOscClick));
    connect(U->btnRemoveOsc, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { popRemove->popup(ui->btnRemoveOsc->mapToGlobal(At)); });
    connect(U->TabControl1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { popTabs->popup(ui->TabControl1->mapToGlobal(At)); });
    // The remove handlers get their own action, so RemoveClick can read the oscillator number from
    // its caption.
    for (QAction* A : {U->Osc21, U->Osc31})
        connect(A, &QAction::triggered, this, [this, A] { GuardHandler([this, A] { RemoveClick(A); }); });
    for (QAction* A : popRemove->actions())
        connect(A, &QAction::triggered, this, [this, A] { GuardHandler([this, A] { RemoveClick(A); }); });
    connect(Closethistab1, &QAction::triggered, this,
            [this] { GuardHandler([this] { RemoveClick(Closethistab1); }); });
    // A tab change made through SelectTab or while FSelectingTab is set is skipped here; the code
    // that made it calls TabControl1Change itself.
    connect(U->TabControl1->TabBar(), &QTabBar::currentChanged, this, [this](int) {
        if (!FSelectingTab)
            GuardHandler([this] { TabControl1Change(); });
    });
    // activated fires only on a user's choice, not on setCurrentIndex, so a load that sets the
    // list does not come back through here.
    connect(U->WaveForm, &QComboBox::activated, this, G(&TGenerator::WaveFormChange));
    connect(U->WaveDevice, &QComboBox::activated, this, G(&TGenerator::WaveDeviceChange));

    // entry fields: OnChange is a change of the text; OnEnter and OnExit come from the event filter
    connect(U->fInit, &QLineEdit::textChanged, this, G(&TGenerator::fInitExit));
    connect(U->fFinal, &QLineEdit::textChanged, this, G(&TGenerator::fFinalExit));
    connect(U->fSummand, &QLineEdit::textChanged, this, G(&TGenerator::fSummandExit));
    connect(U->fFactor, &QLineEdit::textChanged, this, G(&TGenerator::fFactorChange));
    connect(U->PhaseEdit, &QLineEdit::textChanged, this, G(&TGenerator::PhaseEditChange));
    connect(U->txtAInit, &QLineEdit::textChanged, this, G(&TGenerator::txtAInitChange));
    connect(U->aFinal, &QLineEdit::textChanged, this, G(&TGenerator::aFinalChange));
    // Only these five fields get focus handling; PhaseEdit and aFinal store on text changes alone.
    for (QLineEdit* E : {U->fInit, U->fFinal, U->fSummand, U->fFactor, U->txtAInit})
        E->installEventFilter(this);

    // check boxes store at every change of their state, from code too
    connect(U->Logarithmic, &QCheckBox::toggled, this, G(&TGenerator::LogarithmicClick));
    connect(U->Bidirectional, &QCheckBox::toggled, this, G(&TGenerator::BidirectionalClick));
    connect(U->LeftTick, &QCheckBox::toggled, this, G(&TGenerator::LeftTickClick));
    connect(U->RightTick, &QCheckBox::toggled, this, G(&TGenerator::RightTickClick));
    // Radios store on mouse-up, not on toggled, so SetRadioChecked during a load writes nothing.
    for (TRadioButton* R : {U->RadioIndependent, U->RadioAdd, U->RadioMultiply})
        connect(R, &TRadioButton::MouseUp, this, G(&TGenerator::RadioIndependentMouseUp));

    // playback
    connect(U->btnON, &QPushButton::clicked, this, G(&TGenerator::btnONClick));
    connect(U->btnOFF, &QPushButton::clicked, this, G(&TGenerator::btnOFFClick));
    connect(U->btnPause, &QPushButton::clicked, this, G(&TGenerator::btnPauseClick));
    connect(U->OnOff1, &QAction::triggered, this, G(&TGenerator::OnOff1Click));

    // menus
    connect(U->OpenToneSettings1, &QAction::triggered, this, G(&TGenerator::OpenToneSettings1Click));
    connect(U->SaveToneSettings1, &QAction::triggered, this, G(&TGenerator::SaveToneSettings1Click));
    connect(U->SaveToneasWave1, &QAction::triggered, this, G(&TGenerator::SaveToneasWave1Click));
    connect(U->CompatibilitySettings1, &QAction::triggered, this, G(&TGenerator::CompatibilitySettings1Click));
    connect(U->Exit1, &QAction::triggered, this, G(&TGenerator::Exit1Click));
    connect(U->Help2, &QAction::triggered, this, G(&TGenerator::Help2Click));
    connect(U->About1, &QAction::triggered, this, G(&TGenerator::About1Click));

    // memories
    QPushButton* MemButtons[4] = {U->Mem1, U->Mem2, U->Memory3, U->Memory4};
    for (int I = 0; I < 4; ++I) {
        const int No = I + 1;
        QPushButton* B = MemButtons[I];
        QMenu* Menu = PopupMenus[I];
        connect(B, &QPushButton::clicked, this, [this, No] { GuardHandler([this, No] { MemRecallClick(No); }); });
        connect(B, &QWidget::customContextMenuRequested, this,
                [B, Menu](const QPoint& At) { Menu->popup(B->mapToGlobal(At)); });
        connect(Menu->actions().at(0), &QAction::triggered, this,
                [this, No] { GuardHandler([this, No] { MemStore(No); }); });
        connect(Menu->actions().at(1), &QAction::triggered, this,
                [this, No] { GuardHandler([this, No] { RenameClick(No); }); });
    }
}

// ---- start-up and life cycle

void TGenerator::FormCreate() {
    // Pixmaps are read as BMP; each list item carries its picture as item data for
    // WaveFormDrawItem.
    for (int I = 0; I < 5; ++I)
        WaveBitmaps[I] = QPixmap(QStringLiteral(":/bitmaps/") + QString::fromLatin1(BitmapNames[I]), "BMP");

    for (int I = 0; I < 5; ++I)
        ui->WaveForm->addItem(str::Q(str::WaveNames[I]), QVariant::fromValue(WaveBitmaps[I]));

    HelpFilePath = LocateHelpFile(QCoreApplication::applicationDirPath());

    // One sine image (code 0) for each of the three starting tabs.
    TabImages.assign(3, WaveBitmaps[0]);
    ApplyTabImages();
    ui->WaveForm->setCurrentIndex(0);

    wave::IWaveOutDriver& Driver = wave::DefaultWaveOutDriver();
    // Device ids run from 0 to Count - 1, and each id keeps its list index.
    const uint32_t Count = Driver.GetNumDevs();
    QStringList Names;
    for (uint32_t Id = 0; Id < Count; ++Id) {
        std::string Name;
        // a device whose name cannot be read keeps its place, so that index and id stay equal
        if (Driver.GetDevCaps(Id, Name) == wave::MMSYSERR_NOERROR)
            Names << QString::fromStdString(Name);
        else
            Names << str::Q(str::NoDeviceName);
    }
    ui->WaveDevice->clear();
    ui->WaveDevice->addItems(Names);
    // With no devices the list selects nothing; ON and its menu command are then disabled below,
    // so no playback can start.
    ui->WaveDevice->setCurrentIndex(Names.isEmpty() ? -1 : 0);
    AudioOut1->SetWaveDevice(static_cast<uint32_t>(ui->WaveDevice->currentIndex()));

    if (Count == 0) {
        TMessageBoxes::ShowMessage(str::Q(str::NoSoundcard));
        ui->btnON->setEnabled(false);
        ui->OnOff1->setEnabled(false);
    }

    // Default names are the memory prefix followed by the number, for each memory from 1 to
    // kCount.
    for (int No = 1; No <= TMemoryBank::kCount; ++No)
        Memories[No].SetName(AnsiFromText(str::Q(str::MemoryPrefix) + QString::number(No)));
}

void TGenerator::FormActivate() {
    // The same title goes to the message boxes, so they name the application the same way.
    const QString Title = str::Q(str::TitleWithBlank) + str::Q(str::Version);
    setWindowTitle(Title);
    TMessageBoxes::SetApplicationTitle(Title);
}

void TGenerator::FormClose() {
    // the device must hand every buffer back before the window and its output go
    AudioOut1->StopAtOnce();
    TRegistry Reg;
    const QString Key = str::Q(str::RegistryKey);
    const QString Name = str::Q(str::RegWaveDevice);
    // The key is created if it is missing. On failure the message names the value, but the guard
    // in closeEvent takes the exception and the window closes anyway.
    if (!Reg.OpenKey(Key, true))
        throw ERegistryException(str::Q(str::FailedToSetData).replace("%s", Name).toStdString());
    // Stores the list index, which FormCreate keeps equal to the device id.
    Reg.WriteInteger(Name, ui->WaveDevice->currentIndex());
    Reg.CloseKey();
}

void TGenerator::Exit1Click() { close(); }

void TGenerator::WaveDeviceChange() {
    AudioOut1->SetWaveDevice(static_cast<uint32_t>(ui->WaveDevice->currentIndex()));
}

void TGenerator::CompatibilitySettings1Click() {
    // The settings dialog's help requests use this window's help file.
    ApplicationHelpFile() = HelpFilePath;
    AudioOut1->StopAtOnce();
    // Disabling the main window takes its focus; changeEvent gives it back to FFocusKept when the
    // window is enabled again.
    setEnabled(false);
    if (frmSettings)
        ShowOver(*frmSettings, *this);
}

void TGenerator::changeEvent(QEvent* E) {
    // the window it waited for has gone: the control that had the focus gets it
    // back, without an entry, as the window's activation would give it
    if (E->type() == QEvent::EnabledChange && isEnabled() && !focusWidget() && FFocusKept &&
        FFocusKept->isVisible() && FFocusKept->isEnabled())
        FFocusKept->setFocus(Qt::ActiveWindowFocusReason);
    QMainWindow::changeEvent(E);
}

bool TGenerator::event(QEvent* E) {
    // The title is set again on every activation; the event still goes on to the base class.
    if (E->type() == QEvent::WindowActivate)
        GuardHandler([this] { FormActivate(); });
    return QMainWindow::event(E);
}

void TGenerator::closeEvent(QCloseEvent* E) {
    // The close is accepted whatever FormClose does, and Closed is emitted after it.
    GuardHandler([this] { FormClose(); });
    E->accept();
    emit Closed();
}

void TGenerator::keyPressEvent(QKeyEvent* E) {
    // ON is the default button, except while a memory's new name is typed
    if (!PressButtonForEnter(*this, *E))
        QMainWindow::keyPressEvent(E);
}

bool TGenerator::eventFilter(QObject* Watched, QEvent* E) {
    const auto* Control = qobject_cast<QWidget*>(Watched);
    // Enter and exit handlers run only for focus moves inside this window, as IsFocusMoveInWindow
    // decides. fFactor's exit reuses its change handler. The event is never consumed.
    if (E->type() == QEvent::FocusIn && Control && IsFocusMoveInWindow(*Control, *E)) {
        if (Watched == ui->fSummand)
            GuardHandler([this] { fSummandEnter(); });
        else if (Watched == ui->fFactor)
            GuardHandler([this] { fFactorEnter(); });
    } else if (E->type() == QEvent::FocusOut && Control && IsFocusMoveInWindow(*Control, *E)) {
        if (Watched == ui->fInit)
            GuardHandler([this] { fInitExit(); });
        else if (Watched == ui->fFinal)
            GuardHandler([this] { fFinalExit(); });
        else if (Watched == ui->fSummand)
            GuardHandler([this] { fSummandExit(); });
        else if (Watched == ui->fFactor)
            GuardHandler([this] { fFactorChange(); });
        else if (Watched == ui->txtAInit)
            GuardHandler([this] { txtAInitExit(); });
    }
    return QMainWindow::eventFilter(Watched, E);
}

// ---- tabs

int TGenerator::TabIndex() const { return ui->TabControl1->TabIndex(); }
int TGenerator::TabCount() const { return ui->TabControl1->TabBar()->count(); }

// Selects a tab without running TabControl1Change, so the caller decides when to load.
void TGenerator::SelectTab(int Index) {
    FSelectingTab = true;
    ui->TabControl1->TabBar()->setCurrentIndex(Index);
    FSelectingTab = false;
}

void TGenerator::ApplyTabImages() {
    QTabBar* Tabs = ui->TabControl1->TabBar();
    // A tab with no entry in TabImages gets an empty icon.
    for (int I = 0; I < Tabs->count(); ++I)
        Tabs->setTabIcon(I, I < static_cast<int>(TabImages.size()) ? QIcon(TabImages[I]) : QIcon());
}

void TGenerator::AddRemoveItems(const QString& Caption) {
    // Each new caption goes into both the menu bar's remove submenu and popRemove, and each copy
    // is connected on its own.
    for (QMenu* Menu : {ui->RemoveOscillator1, popRemove}) {
        QAction* A = Menu->addAction(Caption);
        connect(A, &QAction::triggered, this, [this, A] { GuardHandler([this, A] { RemoveClick(A); }); });
    }
}

// An entry still open in a value field ends on the tab where it was typed,
// before code selects another tab.
void TGenerator::CommitPendingEntry() {
    if (!isEnabled())
        return;
    // Moving the focus to ON, or clearing it, sends the field its FocusOut, so its exit handler
    // stores the text while TabIndex still names the tab it was typed on.
    if (ui->btnON->isEnabled() && ui->btnON->isVisible())
        ui->btnON->setFocus();
    else if (QWidget* Focused = focusWidget(); Focused && Focused != ui->btnON)
        Focused->clearFocus();
}

void TGenerator::AddOscButtonClick() {
    // At kMaxOscillators nothing happens.
    if (Synth.OscCount >= TSynth::kMaxOscillators)
        return;
    CommitPendingEntry();
    Synth.OscCount = Synth.OscCount + 1;
    // LastOsc is the index of the last oscillator; OscCount going from 3 to 4 makes LastOsc 3 and
    // the caption the prefix followed by "4".
    Synth.LastOsc = Synth.OscCount - 1;
    const QString Caption = str::Q(str::OscPrefix) + QString::number(Synth.OscCount);
    FSelectingTab = true;
    ui->TabControl1->TabBar()->addTab(Caption);
    FSelectingTab = false;
    // The new tab starts with the sine image; TabControl1Change then replaces it through
    // WaveFormChange when the record holds a known waveform.
    TabImages.push_back(WaveBitmaps[0]);
    ApplyTabImages();
    AddRemoveItems(Caption);
    SelectTab(TabCount() - 1);
    TabControl1Change();
}

void TGenerator::RemoveClick(QAction* Sender) {
    // The tab count is taken before anything changes and sets both the shift range and which tab
    // goes.
    const int T = TabCount();
    CommitPendingEntry();
    SelectTab(0);
    TabControl1Change();
    if (T <= 1)
        return;  // the first oscillator stays

    const int N = OscNumberOf(Sender);
    // Records after the removed one move down by one. With T = 4 and "Osc 2" chosen, N = 2 copies
    // [2] to [1], [3] to [2] and [4] to [3]. A caption with no usable number, N = 0, shifts
    // nothing.
    if (N >= 2 && N <= T)
        for (int J = N; J <= T; ++J)
            Synth.Oscillators[J - 1] = Synth.Oscillators[J];

    // The last tab and last menu items are always the ones removed, so the remaining captions stay
    // numbered in order whichever oscillator was chosen.
    for (QMenu* Menu : {ui->RemoveOscillator1, popRemove}) {
        const QList<QAction*> Items = Menu->actions();
        if (!Items.isEmpty()) {
            QAction* Last = Items.last();
            Menu->removeAction(Last);
            Last->deleteLater();  // it may be the item whose handler runs now
        }
    }

    FSelectingTab = true;
    ui->TabControl1->TabBar()->removeTab(T - 1);
    FSelectingTab = false;
    Synth.OscCount = Synth.OscCount - 1;
    Synth.LastOsc = Synth.OscCount - 1;

    TabImages.clear();
    // Each pass pushes the image of the waveform shown at that moment, then loads tab I, and
    // WaveFormChange corrects TabImages[I] from its record. The loop ends with the last tab
    // selected.
    for (int I = 0; I < TabCount(); ++I) {
        const int Shown = ui->WaveForm->currentIndex();
        TabImages.push_back(Shown >= 0 && Shown < 5 ? WaveBitmaps[Shown] : QPixmap());
        ApplyTabImages();
        SelectTab(I);
        TabControl1Change();
    }
}

QPoint TGenerator::RemovePopupPoint() const {
    const QRect Frame = frameGeometry();
    const QWidget* Client = ui->centralwidget;
    const QPushButton* B = ui->btnRemoveOsc;
    // The difference between frame and client size is taken as the client's offset in the frame;
    // the result is the button's centre in global coordinates.
    return QPoint(Frame.left() + (Frame.width() - Client->width()) + B->x() + B->width() / 2,
                  Frame.top() + (Frame.height() - Client->height()) + B->y() + B->height() / 2);
}

void TGenerator::btnRemoveOscClick() { popRemove->popup(RemovePopupPoint()); }

// Numbers use the locale's separator; the precision defaults to 15 significant digits.
QString TGenerator::GeneralText(long double Value, int Precision) const {
    return QString::fromStdString(FormatGeneral(Value, Precision, LocaleDecimalSeparator()));
}

void TGenerator::SetRelationControlsVisible(bool Visible) {
    ui->RadioAdd->setVisible(Visible);
    ui->RadioMultiply->setVisible(Visible);
    ui->fSummand->setVisible(Visible);
    ui->fFactor->setVisible(Visible);
    ui->Label1->setVisible(Visible);
}

void TGenerator::TabControl1Change() {
    CommitPendingEntry();
    // The relation controls (add, multiply, summand, factor) are shown only on tabs other than the
    // first.
    SetRelationControlsVisible(TabIndex() != 0);

    const TOscRecord& R = Synth.Oscillators[static_cast<size_t>(TabIndex())];
    LoadEditText(*ui->fInit, FreqInitText(R));
    LoadEditText(*ui->fFinal, FreqFinalText(R));
    // Check boxes set here fire toggled and write the same value back into this tab's record; the
    // radios, set through SetRadioChecked, do not.
    SetRadioChecked(ui->RadioIndependent, R.ModeIndependent != 0);
    ui->Logarithmic->setChecked(R.LogSweep != 0);
    ui->Bidirectional->setChecked(R.BiDir != 0);
    SetRadioChecked(ui->RadioAdd, R.ModeAdd != 0);
    LoadEditText(*ui->fSummand, GeneralText(R.Summand));
    SetRadioChecked(ui->RadioMultiply, R.ModeMultiply != 0);
    LoadEditText(*ui->fFactor, GeneralText(R.Factor));
    ui->LeftTick->setChecked(R.LeftOn != 0);
    ui->RightTick->setChecked(R.RightOn != 0);
    LoadEditText(*ui->PhaseEdit, GeneralText(R.PhaseDeg));
    const bool KnownWave = R.WaveKind >= 0 && R.WaveKind < 5;
    // An unknown waveform code selects no item; WaveFormChange is called directly because
    // setCurrentIndex does not emit activated.
    ui->WaveForm->setCurrentIndex(KnownWave ? R.WaveKind : -1);
    WaveFormChange();

    // The initial gain is shown in decibels (see GainInitText).
    LoadEditText(*ui->txtAInit, GainInitText(R));

    // the final gain is shown as the plain number it holds; a load never converts
    // it as decibels, so a value from elsewhere is kept as it came
    FLoadingGainFinal = true;
    // While the flag is set, the textChanged that this load fires makes aFinalChange return
    // without storing.
    LoadEditText(*ui->aFinal, GainFinalText(R));
    FLoadingGainFinal = false;
}

QString TGenerator::FreqInitText(const TOscRecord& R) const { return GeneralText(R.FreqInit); }
QString TGenerator::FreqFinalText(const TOscRecord& R) const { return GeneralText(R.FreqFinal); }
QString TGenerator::GainFinalText(const TOscRecord& R) const { return GeneralText(R.GainFinal); }

QString TGenerator::GainInitText(const TOscRecord& R) const {
    // a gain without a decibel value (zero, from the bank's spare record) shows the floor
    const long double Gain = R.GainInit;
    // The negated test also catches NaN, which shows as "-100" like zero and negative gains.
    if (!(Gain > 0))
        return QStringLiteral("-100");
    if (std::isinf(Gain))
        return QStringLiteral("0");
    // A gain of 0.5 gives 20·log10(0.5), about -6.0206, written with 7 significant digits.
    return GeneralText(20.0L * std::log10(Gain), 7);
}

void TGenerator::SetFrequencyControlsVisible(bool Visible) {
    Ui::TGenerator* U = ui.get();
    if (!Visible) {
        // Hiding also covers Label1 and the relation controls; the show list leaves them out, so
        // that SetRelationControlsVisible decides them by tab.
        for (QWidget* W : std::initializer_list<QWidget*>{U->Panel2, U->RadioIndependent, U->Label1, U->Label14,
                                                          U->Label16, U->fInit, U->fFinal, U->Logarithmic,
                                                          U->Bidirectional, U->RadioAdd, U->RadioMultiply,
                                                          U->fSummand, U->fFactor, U->UpDown7, U->UpDown8,
                                                          U->Panel1})
            W->setVisible(false);
        return;
    }
    for (QWidget* W :
         std::initializer_list<QWidget*>{U->Panel2, U->RadioIndependent, U->Label14, U->Label16, U->fInit,
                                         U->fFinal, U->Logarithmic, U->Bidirectional, U->UpDown7, U->UpDown8,
                                         U->Panel1})
        W->setVisible(true);
    SetRelationControlsVisible(TabIndex() != 0);
}

void TGenerator::WaveFormChange() {
    const int I = TabIndex();
    const int K = ui->WaveForm->currentIndex();
    // Only codes 0 to 4 are stored in the tab's record and image.
    if (K >= 0 && K < 5) {
        Synth.Oscillators[static_cast<size_t>(I)].WaveKind = K;
        if (I >= 0 && I < static_cast<int>(TabImages.size())) {
            TabImages[static_cast<size_t>(I)] = WaveBitmaps[static_cast<size_t>(K)];
            ApplyTabImages();
        }
    }
    // an unknown waveform code selects nothing and stays in the record as it is
    const bool Noise = ui->WaveForm->currentText().contains(str::Q(str::NoiseMark), Qt::CaseInsensitive);
    SetFrequencyControlsVisible(!Noise);
}

void TGenerator::WaveFormDrawItem(QPainter& Canvas, int Index, const QRect& Rect, bool Selected) {
    const QPalette& Pal = ui->WaveForm->palette();
    Canvas.fillRect(Rect, Pal.color(Selected ? QPalette::Highlight : QPalette::Base));
    int TextLeft = Rect.left() + 24;
    const QPixmap Picture = ui->WaveForm->itemData(Index, Qt::UserRole).value<QPixmap>();
    if (!Picture.isNull()) {
        QPixmap Shown = Picture;
        // Pure red pixels become transparent through the mask.
        Shown.setMask(Picture.createMaskFromColor(Qt::red, Qt::MaskInColor));
        Canvas.drawPixmap(Rect.left() + 2, Rect.top() + 2, Shown);
        // Text starts 8 px right of the picture, or 24 px in when there is none: a 16 px picture
        // at Rect.left() 0 puts the text at 24.
        TextLeft = Rect.left() + Picture.width() + 8;
    }
    Canvas.setPen(Pal.color(Selected ? QPalette::HighlightedText : QPalette::Text));
    Canvas.setFont(ui->WaveForm->font());
    Canvas.drawText(QRect(TextLeft, Rect.top() + 2, Rect.right() - TextLeft + 1, Rect.height() - 2),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ui->WaveForm->itemText(Index));
}

// ---- parameter entry

double TGenerator::IntlStrToFloat(const QString& Str) const {
    return zelvo::IntlStrToFloat(Str.toStdString(), LocaleDecimalSeparator());
}

void TGenerator::StoreNumber(QLineEdit* Edit, void (*Store)(TOscRecord&, float), bool Decibel) {
    const int I = TabIndex();  // the record is chosen before the text is read
    // A text that does not parse throws from here. fInitExit and fFinalExit let that reach
    // GuardHandler; the other callers swallow it, and nothing is stored.
    long double V = IntlStrToFloat(Edit->text());
    if (Decibel) {
        // Decibels become a plain factor: -6 gives about 0.501 and 20 gives 10.
        V = std::pow(10.0L, V / 20.0L);
        if (std::isinf(V))
            RaiseStoreFault(V);  // beyond even the extended range: an overflow all the same
    }
    // The long double is narrowed through StoreF32 before it reaches the record.
    Store(Synth.Oscillators[static_cast<size_t>(I)], StoreF32(V));
}

// The record is packed: its fields are written by name, never through a float
// pointer, which would assume an alignment that Summand and Factor lack.
void TGenerator::fInitExit() {
    StoreNumber(ui->fInit, [](TOscRecord& R, float V) { R.FreqInit = V; }, false);
}

void TGenerator::fFinalExit() {
    StoreNumber(ui->fFinal, [](TOscRecord& R, float V) { R.FreqFinal = V; }, false);
}

void TGenerator::fSummandExit() {
    try {
        StoreNumber(ui->fSummand, [](TOscRecord& R, float V) { R.Summand = V; }, false);
    } catch (...) {
    }
}

void TGenerator::fFactorChange() {
    try {
        StoreNumber(ui->fFactor, [](TOscRecord& R, float V) { R.Factor = V; }, false);
    } catch (...) {
    }
}

void TGenerator::PhaseEditChange() {
    try {
        StoreNumber(ui->PhaseEdit, [](TOscRecord& R, float V) { R.PhaseDeg = V; }, false);
    } catch (...) {
    }
}

void TGenerator::txtAInitChange() {
    try {
        StoreNumber(ui->txtAInit, [](TOscRecord& R, float V) { R.GainInit = V; }, true);
    } catch (...) {
    }
}

void TGenerator::txtAInitExit() {
    // The field's text is rewritten through NormalizeNumberText with the locale separator, then
    // loaded back into the field.
    const std::string Text = NormalizeNumberText(ui->txtAInit->text().toStdString(), -100.0f, 0.0f, 0.0f, 0.0f,
                                                 LocaleDecimalSeparator());
    LoadEditText(*ui->txtAInit, QString::fromStdString(Text));
}

void TGenerator::aFinalChange() {
    // Typed text is read as decibels ("-20" stores 0.1), while a load shows GainFinal as a plain
    // number, so a load must not come back through here.
    if (FLoadingGainFinal)
        return;
    try {
        StoreNumber(ui->aFinal, [](TOscRecord& R, float V) { R.GainFinal = V; }, true);
    } catch (...) {
    }
}

// Each box writes its state into the record of the selected tab.
void TGenerator::LogarithmicClick() { Synth.Oscillators[TabIndex()].LogSweep = ui->Logarithmic->isChecked(); }
void TGenerator::BidirectionalClick() { Synth.Oscillators[TabIndex()].BiDir = ui->Bidirectional->isChecked(); }
void TGenerator::LeftTickClick() { Synth.Oscillators[TabIndex()].LeftOn = ui->LeftTick->isChecked(); }
void TGenerator::RightTickClick() { Synth.Oscillators[TabIndex()].RightOn = ui->RightTick->isChecked(); }

// All three mode flags are written from the radios. At most one is set, and none is set when
// SetRadioChecked has unchecked the checked one.
void TGenerator::StoreMode() {
    TOscRecord& R = Synth.Oscillators[static_cast<size_t>(TabIndex())];
    R.ModeIndependent = ui->RadioIndependent->isChecked();
    R.ModeAdd = ui->RadioAdd->isChecked();
    R.ModeMultiply = ui->RadioMultiply->isChecked();
}

void TGenerator::RadioIndependentMouseUp() { StoreMode(); }

void TGenerator::fSummandEnter() {
    // Entering the summand field selects add mode and stores it; fFactorEnter does the same for
    // multiply.
    SetRadioChecked(ui->RadioAdd, true);
    StoreMode();
}

void TGenerator::fFactorEnter() {
    SetRadioChecked(ui->RadioMultiply, true);
    StoreMode();
}

} // namespace zelvo
