/*
 * Tests the compiled-help viewer. TChmFile reads a help file's title, default topic, contents
 * file, context map and pages, and resolves topic names. HtmlHelpContext opens a context's topic
 * in the one program-wide THelpWindow that HelpWindow() returns. Errors reach the user through a
 * message handler, which HelpTest swaps for a list so the exact texts can be checked; with no
 * handler a message box shows them. Other tests cover links, history, the contents tree, text
 * contrast under light and dark palettes, and window size and placement.
 */
#include "platform/html_help.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextList>
#include <QAbstractTextDocumentLayout>
#include <QTimer>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "platform/window_placement.h"
#include "tests/support/contrast.h"

using namespace zelvo;

namespace {

const QString HelpFile = QStringLiteral(ZELVO_HELP_CHM);

// Collects the viewer's messages instead of showing them.
class HelpTest : public ::testing::Test {
protected:
    // Installed before each test so errors go into Messages and no modal box stops the run.
    void SetUp() override {
        SetHelpMessageHandler([this](QWidget*, const QString& Text) { Messages << Text; });
    }
    // Clearing the handler matters for later tests:
    // HelpMessages.WithoutAHandlerAMessageBoxTellsTheUser needs the default message box, not this
    // fixture's list.
    void TearDown() override { SetHelpMessageHandler({}); }

    QStringList Messages;
};

// Contexts 1 to 3 are mapped; 0, 4, a negative number and a large one must all give an empty
// topic, not an error.
TEST(ChmFile, ReadsTheBuiltHelpFile) {
    const auto Chm = TChmFile::Open(HelpFile);
    ASSERT_TRUE(Chm) << HelpFile.toStdString();
    EXPECT_EQ(Chm->Title(), QStringLiteral("Zelvo Help"));
    EXPECT_EQ(Chm->DefaultTopic(), QStringLiteral("/main_window.htm"));
    EXPECT_EQ(Chm->ContentsFile(), QStringLiteral("/contents.hhc"));
    EXPECT_EQ(Chm->TopicForContext(1), QStringLiteral("/main_window.htm"));
    EXPECT_EQ(Chm->TopicForContext(2), QStringLiteral("/settings.htm"));
    EXPECT_EQ(Chm->TopicForContext(3), QStringLiteral("/about.htm"));
    for (int Unmapped : {0, 4, -1, 1 << 20})
        EXPECT_TRUE(Chm->TopicForContext(Unmapped).isEmpty()) << Unmapped;
    // Read gives something testable as true with the page bytes, and false for a name the file
    // does not hold.
    const auto Page = Chm->Read(QStringLiteral("/settings.htm"));
    ASSERT_TRUE(Page);
    EXPECT_TRUE(Page->contains("Buffer Size"));
    EXPECT_FALSE(Chm->Read(QStringLiteral("/nothing.htm")));
}

// Topic names as different compilers and sitemaps write them.
TEST(ChmFile, LocatesTopicNamesInTheirVariousForms) {
    const auto Chm = TChmFile::Open(HelpFile);
    ASSERT_TRUE(Chm);
    const struct {
        const char* Name;
        const char* Expected;
    } Cases[] = {
        {"main_window.htm", "/main_window.htm"},
        {"/settings.htm#latency", "/settings.htm#latency"},
        {"\\about.htm", "/about.htm"},
        {"C:\\Sources\\Help\\settings.htm", "/settings.htm"},
        {"/home/me/build/app/help_stage/about.htm", "/about.htm"},
        {"ms-its:zvo.chm::/main_window.htm#performance", "/main_window.htm#performance"},
        {"./zvo.css", "/zvo.css"},
        {"missing.htm", ""},
        {"", ""},
    };
    // The results are lowercased before comparing, so only the resolved path matters, not its
    // case. Anchors are kept, backslashes and foreign absolute paths come down to the file name,
    // the ms-its prefix is removed, and unknown or empty names give an empty string.
    for (const auto& C : Cases)
        EXPECT_EQ(Chm->LocateTopic(QString::fromLatin1(C.Name)).toLower(), QString::fromLatin1(C.Expected))
            << C.Name;
}

// Context 1 is asked for a second time at the end, so that returning to an earlier topic is also
// checked to reuse the same window.
TEST_F(HelpTest, ContextsOpenTheirTopicsInOneWindow) {
    const struct {
        int Context;
        const char* Topic;
        const char* Heading;
    } Cases[] = {
        {1, "/main_window.htm", "The Zelvo main window"},
        {2, "/settings.htm", "Compatibility Settings"},
        {3, "/about.htm", "About Zelvo"},
        {1, "/main_window.htm", "The Zelvo main window"},
    };
    THelpWindow* First = nullptr;
    for (const auto& C : Cases) {
        // A null parent is passed, so the window does not depend on any opener.
        HtmlHelpContext(nullptr, HelpFile, C.Context);
        THelpWindow* Window = HelpWindow();
        ASSERT_TRUE(Window);
        if (!First)
            First = Window;
        // HelpWindow() must give the same window every time; a second window per call would fail
        // here.
        EXPECT_EQ(Window, First) << "one help window for the program";
        EXPECT_TRUE(Window->isVisible());
        EXPECT_EQ(Window->windowTitle(), QStringLiteral("Zelvo Help"));
        EXPECT_EQ(Window->CurrentTopic(), QString::fromLatin1(C.Topic)) << C.Context;
        EXPECT_EQ(Window->CurrentHeading(), QString::fromLatin1(C.Heading)) << C.Context;
    }
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
}

TEST_F(HelpTest, PagesTakeStyleAndPicturesFromTheFile) {
    HtmlHelpContext(nullptr, HelpFile, 1);
    THelpWindow* Window = HelpWindow();
    ASSERT_TRUE(Window);
    THelpBrowser* Browser = Window->Browser();

    // The names are relative, as a page's img and link tags give them, and the browser must find
    // them inside the help file.
    const QVariant Picture = Browser->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("sweep.png")));
    const QImage Image = QImage::fromData(Picture.toByteArray());
    EXPECT_EQ(Image.size(), QSize(360, 120));
    EXPECT_TRUE(Browser->loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("zvo.css")))
                    .toByteArray()
                    .contains("h1"));

    // The style sheet was applied: the heading has its colour from zvo.css.
    QTextBlock Heading = Browser->document()->begin();
    // Walks the blocks until the first level-1 heading; if there is none, the next assertion stops
    // the test.
    while (Heading.isValid() && Heading.blockFormat().headingLevel() != 1)
        Heading = Heading.next();
    ASSERT_TRUE(Heading.isValid());
    EXPECT_EQ(Heading.charFormat().foreground().color(), QColor(0x1d, 0x4f, 0x7a));
}

TEST_F(HelpTest, LinksHistoryAndContentsNavigate) {
    HtmlHelpContext(nullptr, HelpFile, 1);
    THelpWindow* Window = HelpWindow();
    ASSERT_TRUE(Window);
    // History is cleared first, so Back can only be enabled by the link followed next.
    Window->Browser()->clearHistory();

    Window->Browser()->setSource(QUrl(QStringLiteral("settings.htm#latency")));  // as a link gives it
    EXPECT_EQ(Window->CurrentTopic(), QStringLiteral("/settings.htm"));
    EXPECT_EQ(Window->CurrentAnchor(), QStringLiteral("latency"));
    // The contents tree follows the anchor, selecting the entry for the section, not just the
    // page.
    EXPECT_EQ(Window->Contents()->currentItem()->text(0), QStringLiteral("Latency and stutter"));
    ASSERT_TRUE(Window->BackButton()->isEnabled());
    EXPECT_FALSE(Window->ForwardButton()->isEnabled());

    QTest::mouseClick(Window->BackButton(), Qt::LeftButton);
    EXPECT_EQ(Window->CurrentTopic(), QStringLiteral("/main_window.htm"));
    EXPECT_EQ(Window->Contents()->currentItem()->text(0), QStringLiteral("The Zelvo main window"));
    ASSERT_TRUE(Window->ForwardButton()->isEnabled());
    QTest::mouseClick(Window->ForwardButton(), Qt::LeftButton);
    EXPECT_EQ(Window->CurrentTopic(), QStringLiteral("/settings.htm"));

    QTreeWidget* Tree = Window->Contents();
    ASSERT_TRUE(Tree->isVisible());
    ASSERT_EQ(Tree->topLevelItemCount(), 3);
    EXPECT_EQ(Tree->topLevelItem(0)->text(0), QStringLiteral("The Zelvo main window"));
    EXPECT_EQ(Tree->topLevelItem(1)->text(0), QStringLiteral("Compatibility Settings"));
    EXPECT_EQ(Tree->topLevelItem(2)->text(0), QStringLiteral("About Zelvo"));
    QTreeWidgetItem* Performance = nullptr;
    for (int I = 0; I < Tree->topLevelItem(0)->childCount(); ++I)
        if (Tree->topLevelItem(0)->child(I)->text(0) == QStringLiteral("Performance problems"))
            Performance = Tree->topLevelItem(0)->child(I);
    ASSERT_TRUE(Performance);
    // The item is scrolled into view first, so the centre of its visual rect lies in the viewport
    // and the click hits it.
    Tree->scrollToItem(Performance);
    QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, Tree->visualItemRect(Performance).center());
    EXPECT_EQ(Window->CurrentTopic(), QStringLiteral("/main_window.htm"));
    EXPECT_EQ(Window->CurrentAnchor(), QStringLiteral("performance"));

    // A click on a top-level entry opens its page; the heading shows it arrived.
    QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {},
                      Tree->visualItemRect(Tree->topLevelItem(2)).center());
    EXPECT_EQ(Window->CurrentHeading(), QStringLiteral("About Zelvo"));
    EXPECT_TRUE(Messages.isEmpty());
}

// The window first shows context 2, so each failing case can be checked to leave that topic and
// that file in place.
TEST_F(HelpTest, UnusableFilesAndUnknownContextsAreReported) {
    QTemporaryDir Temp;
    ASSERT_TRUE(Temp.isValid());
    // The name ends in .chm but the content is HTML, so opening must fail on the content, not the
    // name.
    const QString NotChm = Temp.filePath(QStringLiteral("zvo.chm"));
    {
        QFile F(NotChm);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write("<html>not a compiled help file</html>");
    }
    HtmlHelpContext(nullptr, HelpFile, 2);
    ASSERT_TRUE(HelpWindow());

    const struct {
        QString File;
        int Context;
        QString Message;
    } Cases[] = {
        {Temp.filePath(QStringLiteral("missing.chm")), 1,
         QStringLiteral("Cannot open the help file \"%1\".").arg(Temp.filePath(QStringLiteral("missing.chm")))},
        {NotChm, 1, QStringLiteral("Cannot open the help file \"%1\".").arg(NotChm)},
        {Temp.path(), 1, QStringLiteral("Cannot open the help file \"%1\".").arg(Temp.path())},
        {HelpFile, 99, QStringLiteral("The help file \"%1\" has no topic for the context 99.").arg(HelpFile)},
        {HelpFile, 0, QStringLiteral("The help file \"%1\" has no topic for the context 0.").arg(HelpFile)},
    };
    for (const auto& C : Cases) {
        Messages.clear();
        HtmlHelpContext(nullptr, C.File, C.Context);
        // Exactly one message per failed call: none would leave the user unaware, two would show
        // doubled dialogs.
        ASSERT_EQ(Messages.size(), 1) << C.File.toStdString();
        EXPECT_EQ(Messages.first(), C.Message);
        // The window keeps the topic it showed.
        EXPECT_EQ(HelpWindow()->CurrentTopic(), QStringLiteral("/settings.htm"));
        EXPECT_EQ(HelpWindow()->HelpFile(), HelpFile);
    }
}

TEST(HelpMessages, WithoutAHandlerAMessageBoxTellsTheUser) {
    QString Shown;
    // The zero-delay timer runs inside the modal box's event loop; accepting the box lets
    // HtmlHelpContext return.
    QTimer::singleShot(0, [&Shown] {
        if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            Shown = Box->text();
            Box->accept();
        }
    });
    HtmlHelpContext(nullptr, QStringLiteral("/no/such/folder/zvo.chm"), 1);
    EXPECT_EQ(Shown, QStringLiteral("Cannot open the help file \"/no/such/folder/zvo.chm\"."));
}

// The page is drawn as designed, dark on white, whatever the desktop's
// palette: its text, its links and the bullets of its lists all read on it.
TEST_F(HelpTest, TextLinksAndBulletsReadOnThePageInALightAndADarkPalette) {
    // The desktop palette is saved so it can be restored at the end for the tests that follow.
    const QPalette Desktop = QApplication::palette();
    for (const bool Dark : {true, false}) {
        const char* Name = Dark ? "dark" : "light";
        // the help window as the program makes it under this palette
        delete HelpWindow();
        QApplication::setPalette(Dark ? zelvo::test::DarkPalette() : zelvo::test::LightPalette());
        HtmlHelpContext(nullptr, HelpFile, 1);
        THelpWindow* Help = HelpWindow();
        ASSERT_NE(Help, nullptr);
        THelpBrowser* Browser = Help->Browser();
        // The page is scrolled to the top, so pixel (1, 1) of the grab is page background.
        Browser->verticalScrollBar()->setValue(0);
        const QImage Shown = Browser->viewport()->grab().toImage();
        const QColor Page = Shown.pixelColor(1, 1);

        int Links = 0;
        for (QTextBlock B = Browser->document()->begin(); B.isValid(); B = B.next())
            for (auto It = B.begin(); !It.atEnd(); ++It) {
                const QTextCharFormat F = It.fragment().charFormat();
                // Blank fragments have nothing to read, and a fragment with its own background is
                // measured against that, not the page, so both are skipped.
                if (It.fragment().text().trimmed().isEmpty() || F.hasProperty(QTextFormat::BackgroundBrush))
                    continue;
                // Text with no explicit colour is drawn in the browser palette's Text colour, so
                // that colour is what gets measured.
                const QColor Ink =
                    F.foreground().style() == Qt::NoBrush ? Browser->palette().color(QPalette::Text) : F.foreground().color();
                // Links are counted so that the check proves it measured at least one link colour,
                // not only body text.
                Links += F.isAnchor() && !F.anchorHref().isEmpty();
                EXPECT_GE(zelvo::test::Contrast(Ink, Page), 4.5)
                    << Name << ": \"" << It.fragment().text().toStdString() << "\" in " << Ink.name().toStdString()
                    << " on " << Page.name().toStdString();
            }
        EXPECT_GT(Links, 0) << Name;

        // the first list item that shows: its bullet stands left of its text
        QTextBlock Item = Browser->document()->begin();
        while (Item.isValid() && !Item.textList())
            Item = Item.next();
        ASSERT_TRUE(Item.isValid()) << Name;
        const QRectF Box = Browser->document()->documentLayout()->blockBoundingRect(Item);
        const QTextLine First = Item.layout()->lineAt(0);
        // The rectangle spans from the left edge to where the first line of text starts, on that
        // line's row: the strip where the bullet is drawn.
        const QRect Marker =
            QRect(0, int(Box.top() + First.y()), int(Box.left() + First.x()), int(First.height())).intersected(Shown.rect());
        ASSERT_FALSE(Marker.isEmpty()) << Name;
        // Starts at 1, the lowest possible contrast, and keeps the highest found, so one bullet
        // pixel of enough contrast passes.
        double Darkest = 1;
        for (int Y = Marker.top(); Y <= Marker.bottom(); ++Y)
            for (int X = Marker.left(); X <= Marker.right(); ++X)
                Darkest = std::max(Darkest, zelvo::test::Contrast(Shown.pixelColor(X, Y), Page));
        EXPECT_GE(Darkest, 4.5) << Name << ": the bullet on " << Page.name().toStdString();
        Help->close();
    }
    // Restored so that later tests run under the desktop's own palette.
    QApplication::setPalette(Desktop);
}

TEST(FitSizeIntoArea, ShrinksOnlyAlongAnAxisThatHasNoRoom) {
    const QSize Design(800, 580);
    // The frame adds 2 pixels across and 25 down, which the expected sizes below subtract from the
    // area.
    const QMargins Frame(1, 24, 1, 1);
    const struct {
        const char* Name;
        QRect Available;
        // Worked example: the 853x533 area leaves 851x508 for the client, so the width stays 800
        // and the height shrinks to 508; 640x480 leaves 638x455 and both shrink; 802x605 fits
        // 800x580 exactly and keeps it.
        QSize Expected;
    } Cases[] = {
        {"1920x1080 at 100 %", QRect(0, 0, 1920, 1080), Design},
        {"1366x768 at 125 %: room to spare", QRect(0, 0, 1093, 614), Design},
        {"1280x800 at 150 %: lower", QRect(0, 0, 853, 533), QSize(800, 508)},
        {"1920x1080 at 200 % under a panel", QRect(960, 30, 960, 510), QSize(800, 485)},
        {"640x480: narrower and lower", QRect(0, 0, 640, 480), QSize(638, 455)},
        {"exactly the frame's room", QRect(0, 0, 802, 605), Design},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(FitSizeIntoArea(Design, Frame, C.Available), C.Expected) << C.Name;
}

// Run once more with a list of scaled screens side by side
// (screens.json): on each, the help window opens where the window that asked
// for it stands, wholly inside, as large as designed where there is room.
TEST_F(HelpTest, OpensWhollyOnTheScreenOfTheWindowThatAsked) {
    for (QScreen* Screen : QGuiApplication::screens()) {
        const QRect Area = Screen->availableGeometry();
        QWidget Opener;
        // The opener is small and near the top-left of the area, so the screen it lies on is
        // beyond doubt.
        Opener.resize(491, 384);
        Opener.move(Area.topLeft() + QPoint(30, 20));
        Opener.show();
        // If the window system put the opener on another screen, the test stops here instead of
        // blaming the help window.
        ASSERT_EQ(Opener.screen(), Screen) << Screen->name().toStdString();
        HtmlHelpContext(&Opener, HelpFile, 1);
        THelpWindow* Help = HelpWindow();
        ASSERT_NE(Help, nullptr);
        EXPECT_TRUE(Area.contains(Help->frameGeometry())) << Screen->name().toStdString();
        EXPECT_EQ(Help->screen(), Screen) << Screen->name().toStdString();
        // The expected size uses the real frame margins, so title bars of any height give the same
        // result.
        EXPECT_EQ(Help->size(), FitSizeIntoArea(THelpWindow::DesignSize, FrameMargins(*Help, Opener), Area))
            << Screen->name().toStdString();
        Help->close();
    }
    EXPECT_TRUE(Messages.isEmpty());
}

} // namespace

int main(int argc, char** argv) {
    // Listing the tests at build time runs without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application is built before the tests start, since every help test creates widgets.
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
