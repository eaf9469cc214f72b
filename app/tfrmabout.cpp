/*
 * Builds the about box from its designer form, ties it to the main window and runs every handler
 * through GuardHandler. Showing it fills in the version text, and closing it re-enables and
 * activates the main window. The home page label acts as a link: an event filter turns a
 * left-button release inside it into HomepageClick, which passes the label's text to a test hook
 * or to the desktop. The link colour is recomputed by LinkBlueOn on every palette change.
 */
#include "app/tfrmabout.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "app/dialog_window.h"
#include "app/strings.h"
#include "app/tgenerator.h"
#include "app/widgets.h"
#include "platform/error_sink.h"
#include "platform/html_help.h"
#include "ui_tfrmabout.h"

namespace zelvo {
namespace {

// Context number that HtmlHelpContext gets for both the Help button and F1.
constexpr int kAboutHelpContext = 3;

TfrmAbout::TOpenUrlHook& OpenUrlHook() {
    static TfrmAbout::TOpenUrlHook H;
    return H;
}

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted, so white
// gives 1 and black 0.
double Luminance(const QColor& C) {
    auto Linear = [](double V) { return V <= 0.04045 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4); };
    const QColor Rgb = C.toRgb();
    return 0.2126 * Linear(Rgb.redF()) + 0.7152 * Linear(Rgb.greenF()) + 0.0722 * Linear(Rgb.blueF());
}

double Contrast(const QColor& A, const QColor& B) {
    const double La = Luminance(A), Lb = Luminance(B);
    return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

} // namespace

QColor LinkBlueOn(const QColor& Ground) {
    constexpr double kReadable = 4.5;
    constexpr int kSteps = 64;
    QColor Best(0, 0, 255);
    // T runs over 65 values. At each step the lighter blue (T,T,1) is tried before the darker
    // (0,0,1-T), and step 0 is pure blue, so the first blue to reach 4.5 is the least change. On
    // white, pure blue has a luminance of 0.0722 and a contrast of 1.05 / 0.1222, about 8.6, so it
    // is returned at once.
    for (int Step = 0; Step <= kSteps; ++Step) {
        // the least change that reads: lighter towards white, or darker towards black
        const double T = double(Step) / kSteps;
        for (const QColor& C : {QColor::fromRgbF(float(T), float(T), 1.0f), QColor::fromRgbF(0, 0, float(1 - T))}) {
            if (Contrast(C, Ground) >= kReadable)
                return C;
            if (Contrast(C, Ground) > Contrast(Best, Ground))
                Best = C;
        }
    }
    // This is reached only when no tried blue reaches 4.5: it returns the one with the highest
    // contrast seen.
    return Best;
}

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/icons/zelvo.ico")); }

void TfrmAbout::SetOpenUrlHook(TOpenUrlHook Hook) { OpenUrlHook() = std::move(Hook); }

TfrmAbout::TfrmAbout(TGenerator& Generator, QWidget* Parent)
    : QWidget(Parent), ui(std::make_unique<Ui::TfrmAbout>()), FGenerator(Generator) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmAbout"));
    // A tool window with a title and a close button only, and no resize.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont F(QStringLiteral("MS Sans Serif"));
    F.setPixelSize(11);
    setFont(F);
    QFont Notice = F;
    Notice.setPixelSize(12);
    Notice.setBold(true);
    ui->Copyright->setFont(Notice);
    QFont Link = F;
    Link.setPixelSize(12);
    Link.setUnderline(true);
    ui->Homepage->setFont(Link);
    ColourLink();
    ui->Homepage->installEventFilter(this);
    setFixedSize(356, 377);
    move(496, 167);
    TieToMainWindow(*this, Generator);

    ui->ProgramIcon->setPixmap(ProgramIcon().pixmap(32, 32));
    ui->OKButton->setFocus();

    // G wraps a member handler so that it runs inside GuardHandler; an error it throws is then
    // dealt with there instead of leaving the slot.
    auto G = [this](void (TfrmAbout::*Method)()) {
        return [this, Method] { GuardHandler([this, Method] { (this->*Method)(); }); };
    };
    connect(ui->AboutHelp, &QPushButton::clicked, this, G(&TfrmAbout::AboutHelpClick));
    connect(ui->OKButton, &QPushButton::clicked, this, G(&TfrmAbout::OKButtonClick));

    // This stores the main window's help file path where AboutHelpClick reads it later.
    FormCreate();
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::FormCreate() { ApplicationHelpFile() = FGenerator.HelpFilePath; }

void TfrmAbout::FormShow() { ui->Version->setText(str::Q(str::VersionPrefix) + str::Q(str::Version)); }

void TfrmAbout::FormClose() {
    // This undoes the disabling of the main window that lasts while the box shows, and hands the
    // keyboard back to it.
    FGenerator.setEnabled(true);
    FGenerator.activateWindow();
}

void TfrmAbout::HomepageClick() {
    // the label's own text is the address, whatever it holds; a failure is not reported
    const QUrl Url = QUrl::fromUserInput(ui->Homepage->text());
    if (OpenUrlHook())
        OpenUrlHook()(Url);
    else
        QDesktopServices::openUrl(Url);
}

void TfrmAbout::AboutHelpClick() { HtmlHelpContext(this, ApplicationHelpFile(), kAboutHelpContext); }

void TfrmAbout::OKButtonClick() { close(); }

void TfrmAbout::ColourLink() {
    QPalette Blue = ui->Homepage->palette();
    Blue.setColor(QPalette::WindowText, LinkBlueOn(palette().color(QPalette::Window)));
    ui->Homepage->setPalette(Blue);
}

void TfrmAbout::changeEvent(QEvent* E) {
    QWidget::changeEvent(E);
    // A theme or palette change can alter the window colour, so the link's blue is chosen again.
    if (E->type() == QEvent::PaletteChange)
        ColourLink();
}

void TfrmAbout::showEvent(QShowEvent* E) {
    QWidget::showEvent(E);
    // A spontaneous Show comes from the window system, for example a restore; only the program's
    // own show refreshes the version text.
    if (!E->spontaneous())
        GuardHandler([this] { FormShow(); });
}

void TfrmAbout::closeEvent(QCloseEvent* E) {
    GuardHandler([this] { FormClose(); });
    // The close is accepted whatever FormClose did, so the box always hides.
    E->accept();
}

void TfrmAbout::keyPressEvent(QKeyEvent* E) {
    switch (E->key()) {
    case Qt::Key_F1:
        GuardHandler([this] { AboutHelpClick(); });
        return;
    default:
        // OK is the default button; nothing answers Escape
        if (!PressButtonForEnter(*this, *E))
            QWidget::keyPressEvent(E);
    }
}

bool TfrmAbout::eventFilter(QObject* Watched, QEvent* E) {
    // The click counts only on a left-button release over the label, so a press dragged off it
    // does nothing; the event is consumed.
    if (Watched == ui->Homepage && E->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(E)->button() == Qt::LeftButton &&
        ui->Homepage->rect().contains(static_cast<QMouseEvent*>(E)->position().toPoint())) {
        GuardHandler([this] { HomepageClick(); });
        return true;
    }
    return QWidget::eventFilter(Watched, E);
}

} // namespace zelvo
