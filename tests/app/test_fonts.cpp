// The faces the windows, menus and message boxes are drawn in, and room for
// every caption in the layout's fixed places. Run with the tests' usual fonts
// and, through a fontconfig file of their own, with only the package list's
// fonts and with those less Liberation.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QTreeWidget>

#include "app_fixture.h"
#include "app/tfrmabout.h"
#include "app/tfrmwait.h"
#include "platform/html_help.h"

namespace zelvo::test {
namespace {

class TFonts : public TAppFixture {
protected:
    void SetUp() override {
        TAppFixture::SetUp();
        StartApp();
    }
    void TearDown() override {
        if (THelpWindow* H = HelpWindow())
            H->hide();
        TAppFixture::TearDown();
    }
    QList<QWidget*> Windows() {
        return {&G(), &S(), App->frmAbout.get(), App->frmWait.get()};
    }
    static std::string Describe(const QWidget& W, const QString& Text) {
        return (W.window()->objectName() + "/" + W.objectName() + " \"" + Text + "\"").toStdString();
    }
};

// One proportional face throughout: the windows' own, which menus, message
// boxes and the help window's contents take too.
TEST_F(TFonts, MenusMessagesAndHelpShowTheWindowsProportionalFace) {
    const QFontInfo Layout(G().font());
    EXPECT_FALSE(Layout.fixedPitch()) << Layout.family().toStdString();
    HtmlHelpContext(&G(), G().HelpFilePath, 1);
    ASSERT_NE(HelpWindow(), nullptr);
    QMessageBox Box(QMessageBox::Warning, QStringLiteral("Zelvo"), QStringLiteral("Text"), QMessageBox::Ok);
    const struct {
        const char* Name;
        const QWidget* Widget;
    } Shown[] = {
        {"File menu", W<QMenu>("File1")},
        {"Controls menu", W<QMenu>("Controls1")},
        {"menu bar", G().menuBar()},
        {"message box", &Box},
        {"help contents", HelpWindow()->Contents()},
        {"help tool buttons", HelpWindow()->BackButton()},
        {"settings", &S()},
        {"about box", App->frmAbout.get()},
        {"progress window", App->frmWait.get()},
    };
    for (const auto& C : Shown) {
        const QFontInfo Face(C.Widget->font());
        EXPECT_EQ(Face.family().toStdString(), Layout.family().toStdString()) << C.Name;
        EXPECT_FALSE(Face.fixedPitch()) << C.Name << ": " << Face.family().toStdString();
    }
}

// Every caption has room in its fixed place, in whatever face stands in for
// the layout's.
TEST_F(TFonts, EveryCaptionFitsItsPlace) {
    int Seen = 0;
    for (QWidget* Window : Windows()) {
        Window->ensurePolished();
        for (QWidget* W : Window->findChildren<QWidget*>()) {
            W->ensurePolished();
            const QFontMetrics M(W->font());
            if (auto* L = qobject_cast<QLabel*>(W)) {
                if (L->text().isEmpty() || L->textFormat() == Qt::RichText)
                    continue;
                if (L->wordWrap()) {
                    EXPECT_LE(L->heightForWidth(L->width()), L->height()) << Describe(*L, L->text());
                    continue;
                }
                const int Room = L->contentsRect().width() - 2 * std::max(L->indent(), 0) - 2 * L->margin();
                EXPECT_LE(M.horizontalAdvance(L->text().trimmed()), Room) << Describe(*L, L->text());
                EXPECT_LE(M.height(), L->contentsRect().height()) << Describe(*L, L->text());
                ++Seen;
            } else if (auto* B = qobject_cast<QAbstractButton*>(W)) {
                if (B->text().isEmpty())
                    continue;
                QStyleOptionButton O;
                O.initFrom(B);
                O.text = B->text();
                const bool Check = qobject_cast<QCheckBox*>(B) || qobject_cast<QRadioButton*>(B);
                const QRect Room = B->style()->subElementRect(
                    Check ? (qobject_cast<QCheckBox*>(B) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents)
                          : QStyle::SE_PushButtonContents,
                    &O, B);
                QString Text = B->text();
                Text.remove(QLatin1Char('&'));
                EXPECT_LE(M.horizontalAdvance(Text), Room.width()) << Describe(*B, Text);
                ++Seen;
            } else if (auto* Group = qobject_cast<QGroupBox*>(W)) {
                EXPECT_LE(M.horizontalAdvance(Group->title()) + 2 * M.averageCharWidth(), Group->width())
                    << Describe(*Group, Group->title());
                ++Seen;
            }
        }
    }
    EXPECT_GT(Seen, 30);
}

} // namespace
} // namespace zelvo::test
